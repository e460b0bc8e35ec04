#pragma once
// Where windows meet: the rendezvous folder, window names and the socket files
// named after them.

#include "UniqueFd.h"

#include <QString>

namespace rendezvous {

constexpr int kMaxNameBytes = 64;

bool isValidName(const QString& name);

// $XDG_RUNTIME_DIR/winmsg when that variable holds an absolute path, else
// /tmp/winmsg-<uid>. Only the path; nothing is created or checked.
QString folderPath();

// The socket file of a window, with the folder created (0700) when missing and
// checked. Empty when the name is invalid, the folder is refused or the path
// does not fit a socket address; folder and length problems are logged.
QString socketPath(const QString& name);

// A non-blocking connection attempt. Invalid on failure, with the errno value in
// *error (EAGAIN: the listener is alive but its queue is full).
UniqueFd connectTo(const QString& path, int* error);

// A non-blocking listening socket bound to path. Invalid on failure, with the
// errno value in *error (EADDRINUSE: the file exists).
UniqueFd listenAt(const QString& path, int* error);

// True when a listener owns the socket file at path.
bool isLive(const QString& path);

} // namespace rendezvous
