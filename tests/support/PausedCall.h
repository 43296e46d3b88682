// Paused system calls, for races that the kernel shows only now and then (a name swapped
// between a check and the call that trusts it): a seccomp filter in a child of the test sends
// each chosen call to the test, which changes what it needs before it lets the call go on.
#pragma once

#include "tests/support/CallFilter.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace fixtures
{
// The call `call` whose argument `argument` has any of the bits `bits`.
struct PausedCall
{
    int call; // SYS_...
    unsigned argument;
    std::uint32_t bits;
};

namespace paused
{
// Every such call in the calling process waits for an answer; the filter's listener goes to
// the other end of `socket`. False when the filter cannot be installed.
inline bool Pause(int socket, const std::vector<PausedCall>& calls)
{
    std::vector<RefusedCall> chosen;
    for (const PausedCall& paused : calls)
        chosen.push_back({paused.call, paused.argument, RefusedCall::Test::AnyBit, paused.bits, 0});
    const int listener =
        InstallFilter(CallFilter(chosen, [](const RefusedCall&) { return SECCOMP_RET_USER_NOTIF; }),
                      SECCOMP_FILTER_FLAG_NEW_LISTENER);
    if (listener < 0)
        return false;
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &listener, sizeof(int));
    const bool sent = sendmsg(socket, &message, 0) == 1;
    close(listener);
    return sent;
}

inline bool Pause(int socket, const PausedCall& paused)
{
    return Pause(socket, std::vector<PausedCall>{paused});
}

inline int ReceiveListener(int socket)
{
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (recvmsg(socket, &message, 0) != 1)
        return -1;
    const cmsghdr* rights = CMSG_FIRSTHDR(&message);
    if (rights == nullptr || rights->cmsg_type != SCM_RIGHTS)
        return -1;
    int listener = -1;
    std::memcpy(&listener, CMSG_DATA(rights), sizeof(int));
    return listener;
}

// Lets each paused call go on, having run `atFirst` before the first one; false when the
// child never made the call.
inline bool Answer(int listener, const std::function<void()>& atFirst)
{
    bool first = true;
    for (;;)
    {
        pollfd waiting{listener, POLLIN, 0};
        // Only a child that hangs meets the limit.
        if (poll(&waiting, 1, 30000) <= 0 || (waiting.revents & POLLIN) == 0)
            return !first;
        seccomp_notif request{};
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0)
            continue; // the child was killed meanwhile
        if (first)
            atFirst();
        first = false;
        seccomp_notif_resp answer{};
        answer.id = request.id;
        answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
    }
}
} // namespace paused
} // namespace fixtures
