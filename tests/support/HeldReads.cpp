/*
 * Wrapped pread calls and the test's object meet in one process-wide gate guarded by a mutex. A
 * read that matches the gate's file and offset sleeps on the condition variable until an allowance
 * arrives, the gate is switched off or ten seconds pass, then does the real read. Constructing the
 * object resets the gate, so it serves one hold at a time.
 */
#include "tests/support/HeldReads.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <sys/types.h>

namespace
{
struct Gate
{
    bool active = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t fromOffset = 0;
    // Allowances not yet used up; one given ahead of a read lets it pass without sleeping.
    int allowed = 0;
    int passed = 0;
    int waiting = 0;
    bool timedOut = false;
};

std::mutex g_mutex;
std::condition_variable g_changed;
Gate g_gate;

bool IsHeld(int fd, off_t offset)
{
    struct stat info
    {
    };
    // Device and inode match the file through whichever descriptor it was opened; the caller holds
    // g_mutex.
    return g_gate.active && offset >= g_gate.fromOffset && fstat(fd, &info) == 0 &&
           info.st_dev == g_gate.device && info.st_ino == g_gate.inode;
}
} // namespace

extern "C" ssize_t __real_pread(int fd, void* data, size_t bytes, off_t offset);
extern "C" ssize_t __wrap_pread(int fd, void* data, size_t bytes, off_t offset)
{
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        if (IsHeld(fd, offset))
        {
            ++g_gate.waiting;
            const bool let =
                g_changed.wait_for(lock, std::chrono::seconds(10),
                                   [] { return !g_gate.active || g_gate.allowed > 0; });
            --g_gate.waiting;
            if (!let)
                g_gate.timedOut = true;
            else if (g_gate.active)
                --g_gate.allowed;
            ++g_gate.passed;
        }
    }
    // Runs after the mutex is released, so a slow read does not block the gate; Passed may already
    // count it.
    return __real_pread(fd, data, bytes, offset);
}

namespace fixtures
{
HeldReads::HeldReads(const std::filesystem::path& path, long long fromOffset)
{
    struct stat info
    {
    };
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_gate = Gate{};
    g_gate.active = stat(path.c_str(), &info) == 0;
    g_gate.device = info.st_dev;
    g_gate.inode = info.st_ino;
    g_gate.fromOffset = off_t(fromOffset);
}

HeldReads::~HeldReads()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_gate.active = false;
    g_changed.notify_all();
}

void HeldReads::Allow(int count)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_gate.allowed += count;
    g_changed.notify_all();
}

int HeldReads::Passed() const
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    return g_gate.passed;
}

// With two reads asleep, Allow(1) leaves 2 > 1, still true; Allow(2) gives 2 > 2, false at once.
bool HeldReads::Waiting() const
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    // A read already let through may not have woken yet: it is no longer waiting for the test.
    return g_gate.waiting > g_gate.allowed;
}

bool HeldReads::TimedOut() const
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    return g_gate.timedOut;
}
} // namespace fixtures
