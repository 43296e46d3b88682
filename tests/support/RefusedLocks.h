// Refuses the executable's flock calls while the object lives, as a file system without locks
// does (NFS without its lock daemon: ENOLCK), which no file system here is. Linking the
// refused_locks library wraps the call (--wrap=flock); unlocking is never refused.
#pragma once

namespace fixtures
{
class RefusedLocks
{
public:
    explicit RefusedLocks(int error);
    ~RefusedLocks();
    RefusedLocks(const RefusedLocks&) = delete;
    RefusedLocks& operator=(const RefusedLocks&) = delete;
};
} // namespace fixtures
