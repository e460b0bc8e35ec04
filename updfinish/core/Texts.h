#pragma once
// Texts and names the user and the host application see.

namespace updfinish::text {

constexpr const char* kQuestion = "笔录软件升级完成！是否启动软件？";
constexpr const char* kHostProgram = "Notarix.exe";
constexpr const char* kLogName = "updfinish.log";

} // namespace updfinish::text
