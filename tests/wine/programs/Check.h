#pragma once
// The harness of the programs that run under Wine, where there is no Qt Test.
// Each case prints "ok <name>" or "FAIL <name>: <what>", the program ends with
// the line "N passed, N failed" and exits non-zero on any failure.

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>

namespace winetest {

struct Failure
{
    std::string what;
};

inline std::string utf8(const std::wstring& text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(std::size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), result.data(), length, nullptr, nullptr);
    return result;
}

inline std::wstring wide(const std::string& text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0);
    std::wstring result(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), result.data(), length);
    return result;
}

inline std::string shown(const std::string& value)
{
    return '"' + value + '"';
}

inline std::string shown(const std::wstring& value)
{
    return '"' + utf8(value) + '"';
}

inline std::string shown(const char* value)
{
    return shown(std::string(value));
}

inline std::string shown(bool value)
{
    return value ? "true" : "false";
}

template <typename Number>
std::string shown(Number value)
{
    return std::to_string(value);
}

[[noreturn]] inline void fail(const std::string& what, const char* file, int line)
{
    std::string name(file);
    name = name.substr(name.find_last_of("/\\") + 1);
    throw Failure{name + ":" + std::to_string(line) + ": " + what};
}

template <typename Actual, typename Expected>
void compare(const Actual& actual, const Expected& expected, const char* text, const char* file, int line)
{
    if (!(actual == expected))
        fail(std::string(text) + ": got " + shown(actual) + ", expected " + shown(expected), file, line);
}

class Suite
{
public:
    void run(const std::string& name, const std::function<void()>& body)
    {
        try {
            body();
            ++m_passed;
            std::printf("ok %s\n", name.c_str());
        } catch (const Failure& failure) {
            ++m_failed;
            std::printf("FAIL %s: %s\n", name.c_str(), failure.what.c_str());
        } catch (const std::exception& exception) {
            ++m_failed;
            std::printf("FAIL %s: exception %s\n", name.c_str(), exception.what());
        }
        std::fflush(stdout);
    }

    int finish() const
    {
        std::printf("%d passed, %d failed\n", m_passed, m_failed);
        std::fflush(stdout);
        return m_failed == 0 && m_passed > 0 ? 0 : 1;
    }

private:
    int m_passed = 0;
    int m_failed = 0;
};

} // namespace winetest

#define CHECK(condition)                                                                                               \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::winetest::fail("CHECK(" #condition ")", __FILE__, __LINE__);                                             \
    } while (0)

#define CHECK_MSG(condition, message)                                                                                  \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::winetest::fail(std::string("CHECK(" #condition "): ") + (message), __FILE__, __LINE__);                  \
    } while (0)

#define CHECK_EQ(actual, expected) ::winetest::compare((actual), (expected), #actual, __FILE__, __LINE__)
