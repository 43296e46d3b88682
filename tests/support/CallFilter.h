// The seccomp filters of the tests: a program that picks calls by an argument and gives each
// the test's action (refused, paused, a crash), and its installation in the calling process
// and its children, so only ever in a child of the test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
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

// The program of a seccomp filter that gives each call of `calls` whose argument passes its
// test the action `actionOf` says for it, and lets every other call go on.
inline std::vector<sock_filter>
CallFilter(const std::vector<RefusedCall>& calls,
           const std::function<std::uint32_t(const RefusedCall&)>& actionOf)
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
             BPF_STMT(BPF_RET | BPF_K, actionOf(refused)), loadCall});
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return program;
}

// Installs the filter of `program` in the calling process, with `flags` (SECCOMP_FILTER_FLAG_*):
// what seccomp gives (a listener's descriptor with SECCOMP_FILTER_FLAG_NEW_LISTENER), negative
// when the filter cannot be installed.
inline int InstallFilter(std::vector<sock_filter> program, unsigned flags = 0)
{
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    return int(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &filter));
}
} // namespace fixtures
