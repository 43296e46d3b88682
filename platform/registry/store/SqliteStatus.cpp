/*
 * Folds SQLite's result codes into a few registry statuses, with an errno where a system error
 * explains the failure.
 */
#include "platform/registry/store/SqliteStatus.h"

#include <sqlite3.h>

#include <cerrno>

namespace registry
{
SqliteStatus StatusOf(int result, int systemErrno)
{
    // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT, 517, becomes 5, SQLITE_BUSY.
    switch (result & 0xff)
    {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return {ERROR_SUCCESS, 0};
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
        case SQLITE_CANTOPEN:
            return {ERROR_ACCESS_DENIED, 0};
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return {ERROR_BADDB, 0};
        case SQLITE_NOMEM:
            return {ERROR_OUTOFMEMORY, ENOMEM};
        case SQLITE_FULL:
            // SQLite can report a full database without a system error; ENOSPC then stands in.
            return {ERROR_DISK_FULL, systemErrno != 0 ? systemErrno : ENOSPC};
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return {ERROR_BUSY, 0};
        default:
            return {ERROR_REGISTRY_IO_FAILED, systemErrno != 0 ? systemErrno : EIO};
    }
}
} // namespace registry
