// A save paused at a chosen call in a child (tests/support/PausedCall.h), and a swap of two
// names as another user, for the save's races.
#pragma once

#include "tests/support/PausedCall.h"
#include "tests/unit/SaveWavFixture.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <linux/fs.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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
