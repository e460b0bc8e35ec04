#pragma once
// Where a request's result goes, decided when the request is taken and carried
// with it to the session and the link: a file under the host's last names (as
// they are when the result arrives: a names-only message renames the next
// result), or the bytes handed back to the door that asked, no file written.

#include <QMetaType>

struct ResultTarget
{
    bool handBack = false;
    // The request the bytes are handed back to; a result made for another is
    // nobody's and is discarded.
    quint64 request = 0;
};

Q_DECLARE_METATYPE(ResultTarget)
