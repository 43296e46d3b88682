/*
 * One atomic errno value, set for the object's lifetime, decides whether the flock wrapper fails a
 * call or forwards it; zero means forward.
 */
#include "tests/support/RefusedLocks.h"

#include <atomic>
#include <cerrno>
#include <sys/file.h>

namespace
{
std::atomic<int> g_refusal{0};
} // namespace

extern "C" int __real_flock(int fd, int operation);
extern "C" int __wrap_flock(int fd, int operation)
{
    const int refusal = g_refusal.load();
    // LOCK_EX | LOCK_NB is refused too; LOCK_UN has neither bit.
    if (refusal != 0 && (operation & (LOCK_SH | LOCK_EX)) != 0)
    {
        errno = refusal;
        return -1;
    }
    return __real_flock(fd, operation);
}

namespace fixtures
{
RefusedLocks::RefusedLocks(int error)
{
    g_refusal.store(error);
}

RefusedLocks::~RefusedLocks()
{
    g_refusal.store(0);
}
} // namespace fixtures
