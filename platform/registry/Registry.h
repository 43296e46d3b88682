// The registry calls, ANSI forms, over one SQLite database file per user.
//
// The store is $XDG_CONFIG_HOME/pelto/registry.db (~/.config when the variable is unset or
// not absolute; ~ is $HOME when that is absolute, else the password database's home),
// created with its folder on first use: folders it creates are the owner's alone (0700), made
// only inside folders the process's user owns, and so are the file it creates and the log and
// index beside it (0600). The store is used only in a folder that is the user's alone (as the
// take journal's is), and the folder a link at the file leads to must be too. The folder is
// chosen again whenever the process holds no open key, so a changed XDG_CONFIG_HOME takes
// effect at the next key opened from a root. A user with no home (HOME not absolute and none
// absolute in the password database) has no store: every call fails with ERROR_PATH_NOT_FOUND
// and nothing is written anywhere.
//
// Keys and values behave as the Windows registry's do where callers can tell: key and value
// names compare case-insensitively (ASCII letters only), a path creates its missing keys,
// a handle stays valid until it is closed (on a key deleted meanwhile, calls fail with
// ERROR_KEY_DELETED), and out-handles are null after a failure. Values are kept as the bytes
// and type given, without code page conversion and without a terminating zero added.
//
// Every writing call is one transaction: a crash leaves the old or the new state, and a
// killed process loses nothing it was told had succeeded. Changes become durable (on disk
// across a power loss) at RegFlushKey, and when the process closes the last key it holds
// open. A second process may use the store at the same time; a writer waits for the other's
// transaction to end.
//
// A store that cannot be written (file, folder or file system read-only) grants no write
// access: opening with KEY_ALL_ACCESS and creating keys fail with ERROR_ACCESS_DENIED. A
// file that is not such a store, or is damaged, is renamed aside to registry.db.damaged-N and
// a fresh store is started in its place. A store that a newer version of the program wrote
// is never changed and never set aside: where its tables are the ones this version knows, keys
// open with any access and read as usual, and every change fails with ERROR_REVISION_MISMATCH;
// otherwise every call fails with ERROR_REVISION_MISMATCH.
//
// Besides the results listed below, any call may return ERROR_BUSY (the other process held the
// store past the session's budget, see RegBeginSession), ERROR_BADDB (the file turned out
// damaged; the next call starts a fresh store), ERROR_OUTOFMEMORY, ERROR_DISK_FULL or
// ERROR_REGISTRY_IO_FAILED.
//
// The calls are safe to make from any thread; a session belongs to the whole process.
#pragma once

#include "platform/registry/RegistryTypes.h"
#include "platform/registry/StoreTrouble.h"

#include <cstddef>

// Paths are key names separated by backslashes. A leading backslash is ERROR_BAD_PATHNAME;
// trailing backslashes are ignored.

extern "C"
{
    // Opens the existing key `lpSubKey` below `hKey` with the access `samDesired`; a null or
    // empty path opens a new handle to `hKey` itself. `ulOptions` is ignored.
    // Returns ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (no such key), ERROR_ACCESS_DENIED (write
    // access asked of a store that cannot be written), ERROR_INVALID_HANDLE,
    // ERROR_KEY_DELETED, ERROR_BAD_PATHNAME, ERROR_INVALID_PARAMETER (null `phkResult`).
    // On failure *phkResult is null.
    LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                       PHKEY phkResult);

    // Creates `lpSubKey` below `hKey` and every missing key on its path, or opens it when it
    // exists, with full access (read access only, for an existing key, in a store that cannot
    // be written). A null or empty path gives back `hKey` itself, not a new handle.
    // Returns as RegOpenKeyExA; ERROR_ACCESS_DENIED when a key would have to be created in a
    // store that cannot be written. On failure *phkResult is null.
    LONG RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);

    // Makes every change made so far durable: on disk when it returns ERROR_SUCCESS.
    // Returns ERROR_SUCCESS, ERROR_INVALID_HANDLE, ERROR_KEY_DELETED or
    // ERROR_REGISTRY_IO_FAILED. Unlike Windows it covers the whole store, not just the key.
    LONG RegFlushKey(HKEY hKey);

    // Opens `lpSubKey` below `hKey`, creating it and the missing keys on its path, with the
    // access `samDesired`; "" opens a new handle to `hKey` itself. `lpdwDisposition`, when not
    // null, receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. The class, the security
    // attributes and the access of `hKey` play no part; `Reserved` must be 0 and the only
    // option is REG_OPTION_NON_VOLATILE (volatile keys are not kept: ERROR_INVALID_PARAMETER).
    // Returns as RegCreateKeyA; ERROR_INVALID_PARAMETER for a null path. On failure
    // *phkResult is null and *lpdwDisposition is left as it was.
    LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                         REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                         PHKEY phkResult, LPDWORD lpdwDisposition);

    // Reads the value `lpValueName` (null or "" is the key's unnamed value). With a null
    // `lpData` it reports the size of the data in *lpcbData; with a buffer of *lpcbData
    // bytes it copies the data and sets *lpcbData to its size. *lpType, when asked for,
    // receives the type. Needs KEY_QUERY_VALUE.
    // Returns ERROR_SUCCESS; ERROR_MORE_DATA when the buffer is too small (*lpcbData and
    // *lpType are set, the buffer is left as it was); ERROR_FILE_NOT_FOUND for a missing
    // value (with no buffer *lpcbData becomes 0, otherwise it and *lpType are left as they
    // were); ERROR_INVALID_PARAMETER (a buffer without a size, or `lpReserved` not null);
    // ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_KEY_DELETED. Unlike Windows no
    // terminating zero is ever added to text types.
    LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                          LPBYTE lpData, LPDWORD lpcbData);

    // Stores `cbData` bytes from `lpData` as the value `lpValueName` of type `dwType`,
    // replacing a value of the same name. Needs KEY_SET_VALUE. Returns ERROR_SUCCESS,
    // ERROR_NOACCESS (null data with a non-zero size), ERROR_ACCESS_DENIED,
    // ERROR_INVALID_HANDLE, ERROR_KEY_DELETED or ERROR_DISK_FULL; on failure the old value is
    // kept. Unlike Windows the bytes are kept exactly as given.
    LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                        const BYTE* lpData, DWORD cbData);

    // Deletes the value `lpValueName`. Needs KEY_SET_VALUE. Returns ERROR_SUCCESS,
    // ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE or ERROR_KEY_DELETED.
    LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);

    // Deletes the key `lpSubKey` below `hKey` ("" deletes `hKey` itself) with its values.
    // Returns ERROR_SUCCESS; ERROR_ACCESS_DENIED when the key has subkeys, is a root, or the
    // store cannot be written; ERROR_FILE_NOT_FOUND, ERROR_INVALID_PARAMETER (null path),
    // ERROR_INVALID_HANDLE, ERROR_KEY_DELETED. Open handles to the deleted key stay valid
    // until closed and get ERROR_KEY_DELETED.
    LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);

    // Closes a handle. Returns ERROR_SUCCESS (also for a predefined root) or
    // ERROR_INVALID_HANDLE (null, unknown or already closed). When it closes the last open
    // handle of the process it makes the changes durable, and returns
    // ERROR_REGISTRY_IO_FAILED if that fails; the handle is closed either way.
    LONG RegCloseKey(HKEY hKey);
}

// Not a Windows call: how many handles the process holds open, for leak checks.
std::size_t RegCountOpenKeys();

// Not Windows calls: a session groups the calls of one short use of the store, such as one
// load or one save. Its waits for the other process add up to about a second at most: once
// they have, every call of the session that would wait returns ERROR_BUSY at once. Its reads go
// through one snapshot, taken at its first read and kept until its end, its next change or its next
// failure: a long session sees the store as it was then, without the other process's later changes.
// Each change is still its own transaction. Sessions nest; the outermost end ends it. Outside a
// session every call is a session of its own and sees the latest state.
void RegBeginSession();
void RegEndSession();

// Not a Windows call: what lay behind the last failure of the store, for the words a user is
// shown; the calls' statuses tell only what failed.
RegStoreTrouble RegLastTrouble();
