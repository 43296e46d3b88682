// A save paused at a chosen call in a child (tests/support/PausedCall.h), and a swap of two
// names as another user, for the save's races.
#pragma once

#include "tests/support/PausedCall.h"
#include "tests/unit/SaveWavFixture.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <linux/fs.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace fixtures
{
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
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return {{3, "no socket"}, false};
    bool paused = false;
    const ChildSave save = SaveInChild(
        engine, path,
        [&]
        {
            close(sockets[0]);
            return prepare() && paused::Pause(sockets[1], call);
        },
        [&]
        {
            // The child's end only in the child, so that a child gone before its filter ends
            // the wait for the listener.
            close(std::exchange(sockets[1], -1));
            const int listener = paused::ReceiveListener(sockets[0]);
            paused = listener >= 0 && paused::Answer(listener, atFirst);
            if (listener >= 0)
                close(listener);
        });
    close(sockets[0]);
    if (sockets[1] >= 0)
        close(sockets[1]);
    return {save, paused};
}

// Exchanges the names `a` and `b` as the user `uid` of the group `gid` alone (renameat2's
// RENAME_EXCHANGE); true when the kernel allowed it.
inline bool ExchangeAs(uid_t uid, gid_t gid, const std::filesystem::path& a,
                       const std::filesystem::path& b)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(BecomeUser(uid, gid) && syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD,
                                              b.c_str(), RENAME_EXCHANGE) == 0
                  ? 0
                  : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace fixtures
