#include "setup/RegistryKey.h"

#include <cstring>
#include <string>
#include <vector>

// One session for the wrapper's life: a busy store costs it a second at most, and its
// reads see one state of the store.
CRegistryKey::CRegistryKey(HKEY root, LPCSTR path) : m_path(path), m_root(root)
{
    RegBeginSession();
    if (path != nullptr)
        OpenKey(root, path);
}

CRegistryKey::~CRegistryKey()
{
    if (m_key != nullptr)
        CloseKey();
    RegEndSession();
}

LONG CRegistryKey::Track(LONG status)
{
    if (status != ERROR_SUCCESS)
        m_lastStatus = status;
    return status;
}

void CRegistryKey::StoreLocation(HKEY root, LPCSTR path)
{
    if (path == nullptr)
        return;
    m_root = root;
    if (path[0] != '\0')
        m_path = path;
}

bool CRegistryKey::OpenKey(HKEY root, LPCSTR path)
{
    if (m_key != nullptr)
        CloseKey();
    StoreLocation(root, path);
    if (m_path.IsEmpty())
        return true;
    if (Track(RegOpenKeyExA(m_root, m_path, 0, KEY_ALL_ACCESS, &m_key)) == ERROR_SUCCESS)
        return true;
    if (!CreateKey(root, path))
        return false;
    // The created key's handle may carry less than full access; ask for it again.
    CloseKey();
    return Track(RegOpenKeyExA(m_root, m_path, 0, KEY_ALL_ACCESS, &m_key)) == ERROR_SUCCESS;
}

bool CRegistryKey::CreateKey(HKEY root, LPCSTR path)
{
    // The key this replaces is closed, so that a failure leaves none held.
    CloseKey();
    StoreLocation(root, path);
    if (m_path.IsEmpty())
        return false;
    // Only a key this call creates may be deleted again below: one that the probe could not
    // open for another reason than its absence counts as existing.
    HKEY probe = nullptr;
    const LONG found = Track(RegOpenKeyExA(m_root, m_path, 0, KEY_QUERY_VALUE, &probe));
    if (found == ERROR_SUCCESS)
        RegCloseKey(probe);
    const bool existed = found != ERROR_FILE_NOT_FOUND;

    HKEY key = nullptr;
    if (Track(RegCreateKeyA(m_root, m_path, &key)) != ERROR_SUCCESS)
    {
        m_key = nullptr;
        return false;
    }
    if (Track(RegFlushKey(key)) != ERROR_SUCCESS)
    {
        RegCloseKey(key);
        if (!existed)
            RegDeleteKeyA(m_root, m_path);
        m_key = nullptr;
        return false;
    }
    m_key = key;
    return true;
}

bool CRegistryKey::CloseKey()
{
    CloseSubkey();
    if (m_key == nullptr)
        return true;
    const LONG status = Track(RegCloseKey(m_key));
    m_key = nullptr;
    return status == ERROR_SUCCESS;
}

HKEY CRegistryKey::OpenSubkey(LPCSTR subkey)
{
    if (m_key == nullptr)
        return nullptr;
    if (m_subkey != nullptr && subkey != nullptr && m_subkeyName == subkey)
        return m_subkey;
    CloseSubkey();
    HKEY handle = nullptr;
    if (Track(RegCreateKeyExA(m_key, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_READ | KEY_WRITE, nullptr, &handle, nullptr)) != ERROR_SUCCESS)
        return nullptr;
    m_subkey = handle;
    m_subkeyName = subkey != nullptr ? subkey : "";
    return handle;
}

// A kept handle outlives its subkey when another key or process deletes it, and then only
// answers ERROR_KEY_DELETED: the subkey is opened afresh, once.
HKEY CRegistryKey::ReopenSubkey(LPCSTR subkey, LONG status)
{
    if (status != ERROR_KEY_DELETED)
        return nullptr;
    CloseSubkey();
    return OpenSubkey(subkey);
}

void CRegistryKey::CloseSubkey()
{
    if (m_subkey != nullptr)
        RegCloseKey(m_subkey);
    m_subkey = nullptr;
}

CString CRegistryKey::ReadString(LPCSTR subkey, LPCSTR valueName, LPCSTR defaultText)
{
    HKEY handle = OpenSubkey(subkey);
    if (handle == nullptr)
        return CString(defaultText);

    DWORD type = 0;
    DWORD size = 0;
    LONG status = RegQueryValueExA(handle, valueName, nullptr, &type, nullptr, &size);
    if (const HKEY fresh = ReopenSubkey(subkey, status); fresh != nullptr)
    {
        handle = fresh;
        status = RegQueryValueExA(handle, valueName, nullptr, &type, nullptr, &size);
    }
    // Most values are short: room on the stack, allocated only for a longer one. Never a null
    // buffer, which would only ask for the size again.
    BYTE room[256];
    std::vector<BYTE> longer;
    BYTE* data = room;
    if (size > sizeof room)
    {
        longer.resize(size);
        data = longer.data();
    }
    if (status == ERROR_SUCCESS)
        status = RegQueryValueExA(handle, valueName, nullptr, &type, data, &size);
    if (status != ERROR_SUCCESS)
        return CString(defaultText);

    // The type plays no part: whatever bytes are stored are taken as text.
    DWORD length = 0;
    while (length < size && data[length] != 0)
        ++length;
    return CString(reinterpret_cast<const char*>(data), static_cast<int>(length));
}

bool CRegistryKey::WriteString(LPCSTR subkey, LPCSTR valueName, LPCSTR text)
{
    if (valueName == nullptr)
    {
        if (m_key == nullptr)
            return false;
        CloseSubkey();
        const bool deleted = Track(RegDeleteKeyA(m_key, subkey)) == ERROR_SUCCESS;
        CloseKey();
        return deleted;
    }

    const auto write = [valueName, text](HKEY handle)
    {
        if (text == nullptr)
            return RegDeleteValueA(handle, valueName);
        return RegSetValueExA(handle, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                              static_cast<DWORD>(std::strlen(text)) + 1);
    };
    const HKEY handle = OpenSubkey(subkey);
    if (handle == nullptr)
        return false;
    LONG status = write(handle);
    if (const HKEY fresh = ReopenSubkey(subkey, status); fresh != nullptr)
        status = write(fresh);
    Track(status);
    return status == ERROR_SUCCESS;
}

void RecordSave(const CRegistryKey& key, bool saved, LONG& status, RegStoreTrouble& trouble)
{
    status = saved ? ERROR_SUCCESS : key.GetLastStatus();
    if (!saved && status == ERROR_SUCCESS)
        status = ERROR_REGISTRY_IO_FAILED;
    trouble = saved ? RegStoreTrouble{} : RegLastTrouble();
}
