// CRegistryKey: one open registry key, given as a root and a path below it, through which
// string values of its subkeys are read and written.
//
// Constructing it with a path opens the key, creating it when it is missing; destroying it
// closes the key. It never reports a failure other than by its results: reads fall back to
// the caller's default text, writes return false, and GetLastStatus tells the registry's
// status behind the last failure. It lives as a local object for one load or save, and is
// never copied; its life is one registry session (RegBeginSession).
#pragma once

#include "platform/core/String.h"
#include "platform/registry/Registry.h"

#include <string>

class CRegistryKey
{
public:
    CRegistryKey(HKEY root, LPCSTR path);
    ~CRegistryKey();
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    // Opens the key with full access, creating it when that fails. A null path reuses the
    // stored root and path; an empty one keeps the stored path but takes the new root.
    bool OpenKey(HKEY root, LPCSTR path);
    // Creates the key (or opens it when it exists) and makes it durable; holds it on success.
    bool CreateKey(HKEY root, LPCSTR path);
    // True when no key was held or closing it succeeded; the key is forgotten either way.
    bool CloseKey();

    // The value's bytes up to the first zero byte, whatever its type, or a copy of
    // `defaultText`. A missing subkey is created, empty.
    CString ReadString(LPCSTR subkey, LPCSTR valueName, LPCSTR defaultText);
    // Stores `text` as REG_SZ with its terminating zero byte. A null `text` deletes the value;
    // a null `valueName` deletes the subkey and closes the key.
    bool WriteString(LPCSTR subkey, LPCSTR valueName, LPCSTR text);

    // The status of the last registry call that failed, or ERROR_SUCCESS when none did.
    LONG GetLastStatus() const { return m_lastStatus; }

private:
    void StoreLocation(HKEY root, LPCSTR path);
    // The subkey opened (or created) for reading and writing, or null. A load reads several
    // values of one subkey: the last one opened stays open until another is asked for or the
    // key closes.
    HKEY OpenSubkey(LPCSTR subkey);
    // After a call on the kept handle failed with `status`: a fresh handle when the subkey
    // was deleted under it, else null.
    HKEY ReopenSubkey(LPCSTR subkey, LONG status);
    void CloseSubkey();
    // Passes `status` on, keeping it when it is a failure.
    LONG Track(LONG status);

    HKEY m_key = nullptr;
    HKEY m_subkey = nullptr;
    std::string m_subkeyName; // the name it was opened by, byte for byte
    CString m_path;
    HKEY m_root = nullptr;
    LONG m_lastStatus = ERROR_SUCCESS;
};

// What a save through `key` came to, for its GetSaveStatus and GetSaveTrouble: ERROR_SUCCESS
// and no trouble when it was `saved`, otherwise the key's last failed status
// (ERROR_REGISTRY_IO_FAILED when none of its calls failed) and what lay behind it.
void RecordSave(const CRegistryKey& key, bool saved, LONG& status, RegStoreTrouble& trouble);
