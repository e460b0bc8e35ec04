#pragma once
// The result-file rule as a host sees it: which notice announces a request's
// file, and where that file lies relative to padagent's working directory.

#include <QByteArray>
#include <QString>

namespace resultfile {

// 4 for a signature (kinds 1 and 2), 3 for a fingerprint, 0 for other kinds.
quint64 noticeFor(quint64 kind);

// "<drive>:/Temp/<base><suffix>", or "../<base><suffix>" with an empty drive.
QString relativePath(quint64 kind, const QByteArray& payload);
// The InkML beside a signature's picture when the payload's third field asks
// for it ("drive;base name;ink"); empty otherwise.
QString inkRelativePath(quint64 kind, const QByteArray& payload);

} // namespace resultfile
