// What a SQLite result means to a registry caller. No state: the store file acts on it.
#pragma once

#include "platform/registry/RegistryTypes.h"
#include "platform/registry/store/Internal.h"

namespace registry
{
struct SqliteStatus
{
    LONG status;
    // The system's error behind the status, 0 when the result tells none.
    int systemError;
};

// `result` as a registry status; `systemErrno` is what SQLite saw from the system.
SqliteStatus StatusOf(int result, int systemErrno);
} // namespace registry
