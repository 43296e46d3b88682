/*
 * Counts each fdatasync call and then passes it on, so a sync that fails is counted too.
 */
#include "tests/support/SyncCounter.h"

namespace
{
int g_syncs = 0;
} // namespace

extern "C" int __real_fdatasync(int fd);
extern "C" int __wrap_fdatasync(int fd)
{
    ++g_syncs;
    return __real_fdatasync(fd);
}

namespace fixtures
{
int SyncCount()
{
    return g_syncs;
}

void ResetSyncCount()
{
    g_syncs = 0;
}
} // namespace fixtures
