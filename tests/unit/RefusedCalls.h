// Refused system calls, for the faults that the file systems of this machine cannot be made
// to show (a file system without unnamed files, a disk that fails a write, a crash at a chosen
// call): a seccomp filter
// in the calling process and its children, so only ever in a child of the test.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <vector>

namespace fixtures
{
struct RefusedCall
{
    enum class Test
    {
        AnyBit, // refused when the argument has any of `value`'s bits
        Above   // refused when the argument is greater than `value`
    };
    int call;          // SYS_...
    unsigned argument; // which argument is tested (its low 32 bits)
    Test test;
    std::uint32_t value;
    int error;         // the errno the refused call gives
    bool kill = false; // instead, the process dies there, as in a crash
};

// False when the filter cannot be installed.
inline bool RefuseCalls(const std::vector<RefusedCall>& calls)
{
    const auto load = [](std::size_t offset)
    {
        return sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, std::uint32_t(offset));
    };
    const sock_filter loadCall = load(offsetof(seccomp_data, nr));
    std::vector<sock_filter> program{load(offsetof(seccomp_data, arch)),
                                     BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
                                     BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW), loadCall};
    for (const RefusedCall& refused : calls)
    {
        const std::uint16_t test = refused.test == RefusedCall::Test::AnyBit ? BPF_JSET : BPF_JGT;
        program.insert(
            program.end(),
            {BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(refused.call), 0, 3),
             load(offsetof(seccomp_data, args) + refused.argument * sizeof(std::uint64_t)),
             BPF_JUMP(BPF_JMP | test | BPF_K, refused.value, 0, 1),
             BPF_STMT(BPF_RET | BPF_K,
                      refused.kill
                          ? SECCOMP_RET_KILL_PROCESS
                          : SECCOMP_RET_ERRNO | (std::uint32_t(refused.error) & SECCOMP_RET_DATA)),
             loadCall});
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// A file system without unnamed files (O_TMPFILE), as a network or FAT file system is; none
// of this machine's is. The kernel's flag of an unnamed file, which glibc's __O_TMPFILE adds
// O_DIRECTORY to, is refused at any open.
inline bool WithoutUnnamedFiles()
{
    constexpr std::uint32_t unnamedFile = 020000000;
    return RefuseCalls({{SYS_openat, 2, RefusedCall::Test::AnyBit, unnamedFile, EOPNOTSUPP}});
}
} // namespace fixtures
