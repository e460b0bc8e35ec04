#pragma once
// What a caller asks for in Sign and Fingerprint: the options a{sv} read
// into a request for the service, or why they cannot be.

#include "RequestService.h"

#include <QString>
#include <QVariantMap>

namespace dbus {

struct ReadOptions
{
    requests::Request request;
    // Empty when the options can be used; otherwise the text of the D-Bus error.
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// Options "again", "live" and "ink", each a boolean.
ReadOptions signatureOptions(const QVariantMap& options);
// No option is known for a fingerprint yet.
ReadOptions fingerprintOptions(const QVariantMap& options);

} // namespace dbus
