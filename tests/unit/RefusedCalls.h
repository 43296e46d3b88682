// Refused system calls, for the faults that the file systems of this machine cannot be made
// to show (a file system without unnamed files, a disk that fails a write, a crash at a chosen
// call): a seccomp filter (tests/support/CallFilter.h) in a child of the test.
#pragma once

#include "tests/support/CallFilter.h"

#include <cerrno>
#include <cstdint>
#include <linux/seccomp.h>
#include <sys/syscall.h>
#include <vector>

namespace fixtures
{
// False when the filter cannot be installed.
inline bool RefuseCalls(const std::vector<RefusedCall>& calls)
{
    return InstallFilter(CallFilter(calls,
                                    [](const RefusedCall& refused)
                                    {
                                        return refused.kill ? SECCOMP_RET_KILL_PROCESS
                                                            : SECCOMP_RET_ERRNO |
                                                                  (std::uint32_t(refused.error) &
                                                                   SECCOMP_RET_DATA);
                                    })) >= 0;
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
