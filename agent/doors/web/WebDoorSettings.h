#pragma once
// The web door's section of padagent.conf:
//   [web]
//   port=17365
//   origins=https://records.example, http://127.0.0.1:8080

#include <QStringList>
#include <QVariant>

namespace web {

constexpr quint16 kDefaultWebPort = 17365;

struct WebDoorSettings
{
    quint16 port = kDefaultWebPort;
    // Page origins let in, each "scheme://host[:port]", compared exactly.
    QStringList origins;
    // For the log, one line each: the values that could not be used, and
    // origins kept that a current browser will not let reach the loopback.
    QStringList problems;
    // Without an origin the door stays closed: nothing listens.
    bool open() const { return !origins.isEmpty(); }
};

WebDoorSettings readWebDoorSettings();
// Exposed for the tests: the two values as QSettings reads them.
WebDoorSettings webDoorSettingsFrom(const QVariant& port, const QVariant& origins);

} // namespace web
