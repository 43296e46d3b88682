/*
 * Maps handle numbers to a key's id, access and store generation. Resolve compares that generation
 * with the file's, so a newly opened store invalidates the handles New gave before it.
 */
#include "platform/registry/store/HandleTable.h"

namespace registry
{
LONG HandleTable::Resolve(HKEY handle, KeyHandle& key) const
{
    // The roots are never in the map: they take the current generation, so they outlive a change
    // of store.
    const REGSAM rootAccess = m_file.Writable() ? KEY_ALL_ACCESS : KEY_READ;
    if (handle == HKEY_LOCAL_MACHINE)
        key = {kLocalMachineId, m_file.Generation(), rootAccess};
    else if (handle == HKEY_CURRENT_USER)
        key = {kCurrentUserId, m_file.Generation(), rootAccess};
    else
    {
        const auto found = m_handles.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found == m_handles.end())
            return ERROR_INVALID_HANDLE;
        key = found->second;
    }
    return key.generation == m_file.Generation() ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

HKEY HandleTable::New(std::int64_t id, REGSAM access)
{
    // Numbers run 4, 8, 12, so a null handle is never given.
    m_lastHandle += 4;
    m_handles[m_lastHandle] = {id, m_file.Generation(), access};
    return reinterpret_cast<HKEY>(m_lastHandle);
}

LONG HandleTable::Close(HKEY handle)
{
    if (handle == HKEY_LOCAL_MACHINE || handle == HKEY_CURRENT_USER)
        return ERROR_SUCCESS;
    if (m_handles.erase(reinterpret_cast<std::uintptr_t>(handle)) == 0)
        return ERROR_INVALID_HANDLE;
    // The roots returned above, so closing one never syncs.
    if (!m_handles.empty() || !m_file.Dirty() || !m_file.IsOpen())
        return ERROR_SUCCESS;
    return m_file.Sync();
}
} // namespace registry
