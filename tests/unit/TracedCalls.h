// A save in a child whose system calls the test sees through ptrace, at each call's entry and
// exit: the test may stop the child for good at a call (a crash there, the file left as that
// call found it) or make a call fail with an errno that no disk here gives, and it sees what
// each call returned. As RefusedCalls.h, only ever in a child of the test; x86-64 only (the
// registers it sets to make a call fail are that machine's). A child that cannot be traced,
// or a call the test asked to fail that could not be made to, fails the test where it happens.
#pragma once

#include "tests/unit/SaveWavFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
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
    bool faulted = false; // the tracer could not do what the test asked; the test has failed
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

// The tracer could not do what the test asked (make a call fail): the test fails, loudly,
// and the child is killed with the call undone.
inline void TracerFault(TracedSave& run, long call, const char* what, int error)
{
    ADD_FAILURE() << "the save's tracer failed: call " << call << " could not be " << what << " ("
                  << std::strerror(error) << ")";
    run.faulted = true;
}

// Makes the call the child is stopped in give -`error` (at its exit) or not run at all (at
// its entry: a call numbered -1 is skipped by the kernel).
inline bool SetCallRegisters(pid_t child, bool entry, int error)
{
    user_regs_struct regs{};
    if (ptrace(PTRACE_GETREGS, child, nullptr, &regs) != 0)
        return false;
    if (entry)
        regs.orig_rax = ~0ULL;
    else
        regs.rax = std::uint64_t(-long(error));
    return ptrace(PTRACE_SETREGS, child, nullptr, &regs) == 0;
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
        {
            const std::string why = std::string("PTRACE_TRACEME: ") + std::strerror(errno);
            (void)!write(pipeFds[1], why.data(), why.size());
            _exit(3);
        }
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
        const std::string options = std::string("PTRACE_SETOPTIONS: ") + std::strerror(errno);
        if (WIFSTOPPED(status))
        {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        char why[256] = {};
        (void)!read(pipeFds[0], why, sizeof why - 1);
        close(pipeFds[0]);
        // A seccomp filter, a security module or kernel.yama.ptrace_scope = 3 forbids it.
        ADD_FAILURE() << "the save's child could not be traced ("
                      << (why[0] != '\0' ? std::string(why) : options) << ")";
        run.save = {3, "the child could not be traced"};
        run.faulted = true;
        return run;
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
            if (verdict.kind == Verdict::Fail)
            {
                if (!SetCallRegisters(child, true, verdict.error))
                {
                    TracerFault(run, entered.call, "kept from running", errno);
                    break;
                }
                failWith = verdict.error;
            }
        }
        else if (info.op == PTRACE_SYSCALL_INFO_EXIT)
        {
            TracedCall left = entered;
            left.entry = false;
            left.result = long(info.exit.rval);
            if (failWith != 0)
            {
                if (!SetCallRegisters(child, false, failWith))
                {
                    TracerFault(run, left.call, "made to fail", errno);
                    break;
                }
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

// Whether the child's descriptor `fd` opens `file` itself (the same inode on the same disk).
inline bool OpensFile(pid_t child, std::uint64_t fd, const struct stat& file)
{
    const std::string link = "/proc/" + std::to_string(child) + "/fd/" + std::to_string(fd);
    struct stat opened
    {
    };
    return stat(link.c_str(), &opened) == 0 && opened.st_dev == file.st_dev &&
           opened.st_ino == file.st_ino;
}

// Where in its file the write the child has entered begins: its offset, or for a plain
// write() the descriptor's position; -1 for a write at offsets of its own (pwritev).
inline long long WriteOffset(pid_t child, const TracedCall& call)
{
    if (call.call == SYS_pwrite64)
        return static_cast<long long>(call.args[3]);
    if (call.call != SYS_write)
        return -1;
    std::ifstream info("/proc/" + std::to_string(child) + "/fdinfo/" +
                       std::to_string(call.args[0]));
    std::string field;
    long long position = -1;
    while (info >> field && field != "pos:")
        ;
    info >> position;
    return position;
}

// `bytes` bytes of the child's memory at `address`; fewer when it cannot be read.
inline Bytes ChildBytes(pid_t child, std::uint64_t address, std::size_t bytes)
{
    Bytes read(bytes);
    const iovec local{read.data(), bytes};
    const iovec remote{reinterpret_cast<void*>(address), bytes};
    const ssize_t got = process_vm_readv(child, &local, 1, &remote, 1, 0);
    read.resize(got > 0 ? std::size_t(got) : 0);
    return read;
}

inline bool RenamesAFile(long call)
{
    return call == SYS_rename || call == SYS_renameat || call == SYS_renameat2;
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
