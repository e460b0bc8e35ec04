#include "GateChannel.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace webgate {

bool sendMessage(int channel, Message message, int connection)
{
    char byte = message;
    iovec data{&byte, 1};
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (connection >= 0) {
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* rights = CMSG_FIRSTHDR(&header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &connection, sizeof(int));
    }
    return sendmsg(channel, &header, MSG_DONTWAIT | MSG_NOSIGNAL) == 1;
}

namespace {

void takeControl(msghdr& header, Received& received)
{
    for (cmsghdr* part = CMSG_FIRSTHDR(&header); part; part = CMSG_NXTHDR(&header, part)) {
        if (part->cmsg_level != SOL_SOCKET)
            continue;
        if (part->cmsg_type == SCM_CREDENTIALS && part->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred sender;
            std::memcpy(&sender, CMSG_DATA(part), sizeof sender);
            received.sender = sender;
        }
        if (part->cmsg_type != SCM_RIGHTS)
            continue;
        // More than one descriptor is no message of the gate's: none is kept.
        const size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int descriptor;
            std::memcpy(&descriptor, CMSG_DATA(part) + i * sizeof(int), sizeof descriptor);
            if (count == 1 && received.connection < 0)
                received.connection = descriptor;
            else
                close(descriptor);
        }
    }
}

} // namespace

Received receiveMessage(int channel, bool block)
{
    Received received;
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4) + CMSG_SPACE(sizeof(ucred))] = {};
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(channel, &header, MSG_CMSG_CLOEXEC | (block ? 0 : MSG_DONTWAIT));
    if (got < 0)
        received.wouldBlock = errno == EAGAIN || errno == EWOULDBLOCK;
    if (got != 1)
        return received;
    takeControl(header, received);
    if (header.msg_flags & MSG_CTRUNC) {
        if (received.connection >= 0)
            close(received.connection);
        received.connection = -1;
        return received;
    }
    received.ok = true;
    received.message = byte;
    return received;
}

} // namespace webgate
