/*
 * Turns a failed store call into words for the user. SettingsNotSavedReason chooses by the
 * registry status and, where that says too little, looks into the trouble for a damaged store, an
 * unusable path or an errno value. The two message functions only put their own opening before
 * that reason, so settings and options fail in the same words.
 */
#include "app/StoreMessages.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace
{
CString SystemText(int error)
{
    // Copied into the CString at once, since a later strerror call may overwrite the text it
    // returned.
    return CString(std::strerror(error));
}

// A damaged store that is still where it was: a fresh one cannot take its place.
CString NotSetAside(const RegStoreTrouble& trouble)
{
    std::string reason = trouble.path + ": The store is damaged and cannot be set aside: ";
    // EEXIST is told as every numbered name being taken, so the message gives their range instead
    // of the bare system text.
    if (trouble.systemError == EEXIST)
        reason += "registry.db.damaged-1 to registry.db.damaged-" +
                  std::to_string(kRegSetAsideNames) + " all exist";
    else
        reason += std::strerror(trouble.systemError);
    return CString(reason.c_str());
}

// What stands at the store's path, or the path of its log, its index or its folder, keeps
// the store from being used there.
CString PathTrouble(const RegStoreTrouble& trouble)
{
    // The flags are asked before systemError, which is read only when none of them is set.
    if (trouble.notUsersAlone)
        return CString(("the settings folder " + trouble.path +
                        " is not yours alone (another user owns it or may write in it)")
                           .c_str());
    if (trouble.inOthersFolder)
        return CString(NotMadeInOthersFolder(trouble.path).c_str());
    const char* reason = trouble.notRegularFile ? "Not a regular file"
                         : trouble.link         ? "Is a symbolic link"
                                                : std::strerror(trouble.systemError);
    return CString((trouble.path + ": " + reason).c_str());
}
} // namespace

std::string NotMadeInOthersFolder(const std::string& folder)
{
    const std::size_t slash = folder.find_last_of('/');
    // For "/takes" the slash is at 0 and substr would give an empty name, so "/" is put in;
    // "/home/takes" gives "/home".
    const std::string above = slash == 0 ? "/" : folder.substr(0, slash);
    return "the folder " + folder + " cannot be made in " + above + ", which is not yours";
}

CString SettingsNotSavedReason(LONG status, const RegStoreTrouble& trouble)
{
    switch (status)
    {
        case ERROR_BUSY:
            return "the settings store is busy";
        case ERROR_REVISION_MISMATCH:
            return "the settings store was written by a newer version";
        case ERROR_PATH_NOT_FOUND:
            return "there is no home folder to keep the settings store in";
        case ERROR_BADDB:
            return trouble.setAsideFailed ? NotSetAside(trouble) : "The store is damaged";
        case ERROR_KEY_DELETED:
            return "The key has been deleted";
        case ERROR_FILE_NOT_FOUND:
            return SystemText(ENOENT);
        case ERROR_ACCESS_DENIED:
            if (!trouble.path.empty())
                return PathTrouble(trouble);
            // A systemError of 0 carries no reason, and strerror(0) would not describe a failure,
            // so an errno value that fits the status takes its place.
            return SystemText(trouble.systemError != 0 ? trouble.systemError : EACCES);
        case ERROR_DISK_FULL:
            return SystemText(trouble.systemError != 0 ? trouble.systemError : ENOSPC);
        case ERROR_OUTOFMEMORY:
            return SystemText(ENOMEM);
        default:
            // ERROR_REGISTRY_IO_FAILED; the settings' calls give no other status.
            return SystemText(trouble.systemError != 0 ? trouble.systemError : EIO);
    }
}

CString SettingsNotSavedMessage(LONG status, const RegStoreTrouble& trouble)
{
    return "Error saving device settings - " + SettingsNotSavedReason(status, trouble);
}

CString OptionsNotSavedMessage(LONG status, const RegStoreTrouble& trouble)
{
    return "Error saving options - " + SettingsNotSavedReason(status, trouble);
}
