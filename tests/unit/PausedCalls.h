// Paused system calls, for races that the kernel shows only now and then (a name swapped
// between a check and the call that trusts it): a seccomp filter in a child of the test sends
// each chosen call to the test, which changes what it needs before it lets the call go on.
#pragma once

#include "tests/unit/SaveWavFixture.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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
    const auto load = [](std::size_t offset)
    {
        return sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, std::uint32_t(offset));
    };
    const sock_filter loadCall = load(offsetof(seccomp_data, nr));
    std::vector<sock_filter> program{load(offsetof(seccomp_data, arch)),
                                     BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
                                     BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW), loadCall};
    for (const PausedCall& paused : calls)
        program.insert(
            program.end(),
            {BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(paused.call), 0, 3),
             load(offsetof(seccomp_data, args) + paused.argument * sizeof(std::uint64_t)),
             BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, paused.bits, 0, 1),
             BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF), loadCall});
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    const int listener = int(
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter));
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

struct PausedSave
{
    ChildSave save;
    bool paused; // the child made the call, and `atFirst` ran
};

// Saves in a child made ready by `prepare`, whose calls `call` wait for the test: `atFirst`
// runs while the first of them waits.
inline PausedSave SaveWithAPause(CAudioEngine& engine, const CString& path,
                                 const std::function<bool()>& prepare, const PausedCall& call,
                                 const std::function<void()>& atFirst)
{
    int sockets[2];
    int reasonPipe[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return {{3, "no socket"}, false};
    if (pipe(reasonPipe) != 0)
        return {{3, "no pipe"}, false};
    const pid_t child = fork();
    if (child == 0)
    {
        close(sockets[0]);
        if (!prepare() || !paused::Pause(sockets[1], call))
            _exit(3);
        const bool saved = engine.SaveWav(path);
        const CString reason = engine.GetSaveErrorText();
        (void)!write(reasonPipe[1], static_cast<const char*>(reason),
                     std::size_t(reason.GetLength()));
        _exit(saved ? 0 : 1);
    }
    close(sockets[1]);
    close(reasonPipe[1]);
    const int listener = paused::ReceiveListener(sockets[0]);
    close(sockets[0]);
    const bool paused = listener >= 0 && paused::Answer(listener, atFirst);
    if (listener >= 0)
        close(listener);
    char reason[256] = {};
    (void)!read(reasonPipe[0], reason, sizeof reason - 1);
    close(reasonPipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return {{WIFEXITED(status) ? WEXITSTATUS(status) : 3, reason}, paused};
}

// Exchanges the names `a` and `b` as the user `uid` of the group `gid` alone (renameat2's
// RENAME_EXCHANGE); true when the kernel allowed it.
inline bool ExchangeAs(uid_t uid, gid_t gid, const std::filesystem::path& a,
                       const std::filesystem::path& b)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 &&
                      setresuid(uid, uid, uid) == 0 &&
                      syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(),
                              RENAME_EXCHANGE) == 0
                  ? 0
                  : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace fixtures
