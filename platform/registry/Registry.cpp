/*
 * Carries out the registry calls by checking arguments, locking the one store of the process and
 * passing the work to the layers that keep handles, keys and values. Calls that work on a key
 * build a Call, which readies the store, resolves the handle and splits the path; its status must
 * be checked before its key or names are used. Closing a handle, counting handles, session bounds
 * and the trouble report take just the lock. Handles for opened or created keys are made last,
 * after the tree has succeeded.
 */
#include "platform/registry/Registry.h"

#include "platform/registry/store/BusyBudget.h"
#include "platform/registry/store/HandleTable.h"
#include "platform/registry/store/KeyHandle.h"
#include "platform/registry/store/KeyPath.h"
#include "platform/registry/store/KeyTree.h"
#include "platform/registry/store/Session.h"
#include "platform/registry/store/StoreFile.h"

#include <mutex>
#include <string_view>
#include <vector>

namespace
{
using namespace registry;

// DELETE, WRITE_DAC and WRITE_OWNER besides the key rights that change something.
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | 0x00010000 | 0x00040000 | 0x00080000;

// The process's one store and the layers over it, behind one lock.
struct Store
{
    std::mutex mutex;
    // The order of the members matters: each is built from those above it, so the budget must
    // exist before the file and the session, and the file before the handles and the tree.
    BusyBudget budget;
    StoreFile file{budget};
    Session session{file, budget};
    HandleTable handles{file};
    KeyTree tree{file, session};
};

Store& TheStore()
{
    // Built at the first call, and the language makes that first use safe when several threads
    // arrive together.
    static Store store;
    return store;
}

// One registry call: the store locked and ready, the handle resolved and the path split.
// `status` tells whether all of that went well.
class Call
{
public:
    // Each step runs only if the one before succeeded, so `status` keeps the first failure. The
    // constructor completes even then, so the destructor's EndCall always pairs with the BeginCall
    // here.
    explicit Call(HKEY handle, LPCSTR path = nullptr) : store(TheStore()), m_lock(store.mutex)
    {
        store.session.BeginCall();
        // Only while no handle refers to the current store may it move.
        status = store.file.Ready(store.handles.Count() == 0);
        if (status == ERROR_SUCCESS)
            status = store.handles.Resolve(handle, key);
        if (status == ERROR_SUCCESS && !SplitPath(path, names))
            status = ERROR_BAD_PATHNAME;
    }

    ~Call() { store.session.EndCall(); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    Store& store;
    KeyHandle key{};
    // Views rather than copies: the text they point into must outlive this Call.
    std::vector<std::string_view> names;
    LONG status = ERROR_SUCCESS;

private:
    // Must be declared after `store`, whose mutex it locks during construction. The destructor's
    // body runs before members are destroyed, so EndCall still happens under the lock.
    std::lock_guard<std::mutex> m_lock;
};

std::string_view ValueName(LPCSTR name)
{
    // A null name becomes "", the unnamed value, because a string_view must not be built from a
    // null pointer.
    return name != nullptr ? name : "";
}

// Opens or creates `path` below `root`; `maximumAccess` grants what the store allows, as
// RegCreateKeyA does, instead of `access`.
LONG CreateKey(HKEY root, LPCSTR path, REGSAM access, bool maximumAccess, PHKEY result,
               LPDWORD disposition)
{
    Call call(root, path);
    if (call.status != ERROR_SUCCESS)
        return call.status;
    // With `maximumAccess` a store that cannot be written is not refused here, since the key may
    // already exist and can then be opened for reading. Whatever the caller passed as `access` is
    // replaced.
    if (maximumAccess)
        access = call.store.file.Writable() ? KEY_ALL_ACCESS : KEY_READ;
    else if ((access & kWriteRights) != 0 && !call.store.file.Writable())
        return ERROR_ACCESS_DENIED;

    std::int64_t id = 0;
    bool created = false;
    const LONG status = call.store.tree.CreateKeyAt(call.key, call.names, id, created);
    if (status != ERROR_SUCCESS)
        return status;
    *result = call.store.handles.New(id, access);
    // Reached only on success, so after a failure the caller's disposition keeps its old value.
    if (disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}
} // namespace

extern "C"
{
    LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult)
    {
        // The out-handle is cleared before anything else can fail, so each later return leaves it
        // null. `hKey` was passed by value, so the caller may use one variable for both.
        if (phkResult == nullptr)
            return ERROR_INVALID_PARAMETER;
        *phkResult = nullptr;
        Call call(hKey, lpSubKey);
        if (call.status != ERROR_SUCCESS)
            return call.status;
        // In a store that cannot be written, KEY_WRITE (0x20006) shares the bits 0x0006 with the
        // mask and is refused, while KEY_READ (0x20019) shares none and goes on.
        if ((samDesired & kWriteRights) != 0 && !call.store.file.Writable())
            return ERROR_ACCESS_DENIED;
        std::int64_t id = 0;
        const LONG status = call.store.tree.OpenKeyAt(call.key, call.names, id);
        if (status == ERROR_SUCCESS)
            *phkResult = call.store.handles.New(id, samDesired);
        return status;
    }

    LONG RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult)
    {
        if (phkResult == nullptr)
            return ERROR_INVALID_PARAMETER;
        *phkResult = nullptr;
        // CreateKey builds its own Call and the mutex is not recursive, so this must return before
        // the Call below takes the lock.
        if (lpSubKey != nullptr && lpSubKey[0] != '\0')
            return CreateKey(hKey, lpSubKey, 0, true, phkResult, nullptr);
        // No path: the handle is only checked and handed back. No new handle is counted, so
        // closing the result closes `hKey` too.
        const Call call(hKey);
        if (call.status == ERROR_SUCCESS)
            *phkResult = hKey;
        return call.status;
    }

    LONG RegFlushKey(HKEY hKey)
    {
        Call call(hKey);
        // Needs no particular access right: a handle opened only for reading can flush as well.
        return call.status == ERROR_SUCCESS ? call.store.tree.Flush(call.key) : call.status;
    }

    LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR, DWORD dwOptions,
                         REGSAM samDesired, const LPSECURITY_ATTRIBUTES, PHKEY phkResult,
                         LPDWORD lpdwDisposition)
    {
        if (phkResult == nullptr)
            return ERROR_INVALID_PARAMETER;
        *phkResult = nullptr;
        // A null path is refused here, unlike in RegCreateKeyA, but "" passes and yields a new
        // handle.
        if (lpSubKey == nullptr || Reserved != 0 || dwOptions != REG_OPTION_NON_VOLATILE)
            return ERROR_INVALID_PARAMETER;
        return CreateKey(hKey, lpSubKey, samDesired, false, phkResult, lpdwDisposition);
    }

    LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                          LPBYTE lpData, LPDWORD lpcbData)
    {
        if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr))
            return ERROR_INVALID_PARAMETER;
        Call call(hKey);
        if (call.status != ERROR_SUCCESS)
            return call.status;
        // The rights are known only once the Call has resolved the handle, so this cannot move up
        // to the argument checks.
        if ((call.key.access & KEY_QUERY_VALUE) == 0)
            return ERROR_ACCESS_DENIED;
        return call.store.tree.QueryValue(call.key, ValueName(lpValueName), lpType, lpData,
                                          lpcbData);
    }

    LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                        DWORD cbData)
    {
        // Null data with size 0 is allowed and stores an empty value.
        if (lpData == nullptr && cbData != 0)
            return ERROR_NOACCESS;
        Call call(hKey);
        if (call.status != ERROR_SUCCESS)
            return call.status;
        // Both must hold: the right belongs to the handle, whereas the store is asked anew at each
        // call whether it can be written.
        if ((call.key.access & KEY_SET_VALUE) == 0 || !call.store.file.Writable())
            return ERROR_ACCESS_DENIED;
        return call.store.tree.SetValue(call.key, ValueName(lpValueName), dwType, lpData, cbData);
    }

    LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName)
    {
        Call call(hKey);
        if (call.status != ERROR_SUCCESS)
            return call.status;
        if ((call.key.access & KEY_SET_VALUE) == 0 || !call.store.file.Writable())
            return ERROR_ACCESS_DENIED;
        return call.store.tree.DeleteValue(call.key, ValueName(lpValueName));
    }

    LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey)
    {
        // Refused before the path is split, so that a null pointer is not taken for "", which
        // deletes `hKey` itself.
        if (lpSubKey == nullptr)
            return ERROR_INVALID_PARAMETER;
        Call call(hKey, lpSubKey);
        if (call.status != ERROR_SUCCESS)
            return call.status;
        if (!call.store.file.Writable())
            return ERROR_ACCESS_DENIED;
        return call.store.tree.DeleteKeyAt(call.key, call.names);
    }

    LONG RegCloseKey(HKEY hKey)
    {
        // Builds no Call, so a handle can be closed without first readying the store, even when
        // that would fail.
        Store& store = TheStore();
        std::lock_guard lock(store.mutex);
        return store.handles.Close(hKey);
    }
}

std::size_t RegCountOpenKeys()
{
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    return store.handles.Count();
}

void RegBeginSession()
{
    // The lock is released on return and not held for the session, so calls from other threads can
    // run in between and share the session.
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    store.session.Begin();
}

void RegEndSession()
{
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    store.session.End();
}

RegStoreTrouble RegLastTrouble()
{
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    // The result is copied out before the lock is released, so a later failure in another thread
    // cannot change what the caller holds.
    return store.file.Trouble();
}
