// A save in a child whose system calls the test sees through ptrace, at each call's entry and
// exit: the test may stop the child for good at a call (a crash there, the file left as that
// call found it) or make a call fail with an errno that no disk here gives, and it sees what
// each call returned. As RefusedCalls.h, only ever in a child of the test; x86-64 only.
#pragma once

#include "tests/unit/SaveWavFixture.h"

#include <array>
#include <climits>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fixtures
{
struct TracedCall
{
    bool entry;                        // false: the call's exit, with `result`
    long call;                         // SYS_...
    std::array<std::uint64_t, 6> args; // as at the entry, also at the exit
    long result;                       // at the exit: the value returned, or -errno
};

struct Verdict
{
    enum Kind
    {
        Go,   // the call runs
        Stop, // the child dies at the call's entry, before it runs
        Fail  // the call does not run and gives `error`
    };
    Kind kind = Go;
    int error = 0;
};

struct TracedSave
{
    ChildSave save;       // status 3 when the child could not be traced
    bool stopped = false; // the test stopped the child
};

// Whether the child's descriptor `fd` names a file in `folder` (a scratch file there too).
inline bool NamesFileIn(pid_t child, std::uint64_t fd, const std::filesystem::path& folder)
{
    const std::string link = "/proc/" + std::to_string(child) + "/fd/" + std::to_string(fd);
    char name[PATH_MAX] = {};
    const ssize_t length = readlink(link.c_str(), name, sizeof name - 1);
    const std::string prefix = folder.string() + "/";
    return length > 0 && std::string(name, std::size_t(length)).rfind(prefix, 0) == 0;
}

// Saves `path` in a forked child and shows the test each of the child's system calls, which
// `see` answers; a call the test makes fail gives its errno at the exit it sees.
inline TracedSave SaveTraced(CAudioEngine& engine, const CString& path,
                             const std::function<Verdict(pid_t, const TracedCall&)>& see)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {{3, "no pipe"}};
    const pid_t child = fork();
    if (child == 0)
    {
        close(pipeFds[0]);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || raise(SIGSTOP) != 0)
            _exit(3);
        const bool saved = engine.SaveWav(path);
        const CString reason = engine.GetSaveErrorText();
        (void)!write(pipeFds[1], static_cast<const char*>(reason), std::size_t(reason.GetLength()));
        _exit(saved ? 0 : 1);
    }
    close(pipeFds[1]);
    TracedSave run;
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFSTOPPED(status) ||
        ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0)
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        close(pipeFds[0]);
        return {{3, "the child could not be traced"}};
    }
    int deliver = 0;  // a signal of the child's own, passed on
    int failWith = 0; // the errno of the call the test made fail, until its exit
    TracedCall entered{};
    while (ptrace(PTRACE_SYSCALL, child, nullptr, deliver) == 0 && waitpid(child, &status, 0) > 0 &&
           WIFSTOPPED(status))
    {
        deliver = 0;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80))
        {
            deliver = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0)
            break;
        user_regs_struct regs{};
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY)
        {
            entered = {true, long(info.entry.nr), {}, 0};
            for (std::size_t n = 0; n < entered.args.size(); ++n)
                entered.args[n] = info.entry.args[n];
            const Verdict verdict = see(child, entered);
            if (verdict.kind == Verdict::Stop)
            {
                run.stopped = true;
                break;
            }
            // A call numbered -1 is skipped by the kernel; its result is set at the exit.
            if (verdict.kind == Verdict::Fail && ptrace(PTRACE_GETREGS, child, nullptr, &regs) == 0)
            {
                regs.orig_rax = ~0ULL;
                if (ptrace(PTRACE_SETREGS, child, nullptr, &regs) == 0)
                    failWith = verdict.error;
            }
        }
        else if (info.op == PTRACE_SYSCALL_INFO_EXIT)
        {
            TracedCall left = entered;
            left.entry = false;
            left.result = long(info.exit.rval);
            if (failWith != 0 && ptrace(PTRACE_GETREGS, child, nullptr, &regs) == 0)
            {
                regs.rax = std::uint64_t(-long(failWith));
                ptrace(PTRACE_SETREGS, child, nullptr, &regs);
                left.result = -long(failWith);
            }
            failWith = 0;
            see(child, left);
        }
    }
    if (!WIFEXITED(status) && !WIFSIGNALED(status))
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    char reason[256] = {};
    (void)!read(pipeFds[0], reason, sizeof reason - 1);
    close(pipeFds[0]);
    run.save = {WIFEXITED(status) ? WEXITSTATUS(status) : 3, reason};
    return run;
}

// The calls that change a file's bytes or its size.
inline bool ChangesAFile(long call)
{
    switch (call)
    {
        case SYS_write:
        case SYS_pwrite64:
        case SYS_writev:
        case SYS_pwritev:
        case SYS_pwritev2:
        case SYS_ftruncate:
        case SYS_fallocate:
            return true;
        default:
            return false;
    }
}
} // namespace fixtures
