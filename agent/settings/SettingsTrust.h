#pragma once
// Whether a settings file may be believed, as sshd judges its files: neither
// the file nor a folder above it may be writable by another user, and each
// must belong to padagent's user or to root. A folder writable by all is
// fine only when it is root's and sticky (as /tmp): nobody can replace what
// others put there.

#include <QString>

namespace settings {

// Empty when the file may be believed; otherwise why not.
QString distrustOf(const QString& file);

} // namespace settings
