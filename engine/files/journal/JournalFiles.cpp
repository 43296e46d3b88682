/*
 * Builds and recognises the journals' file names, which must agree for a leftover to be found
 * again, and compares an open descriptor with what its name now points to.
 */
#include "engine/files/journal/JournalFiles.h"

#include "platform/core/FileHelpers.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
bool AllDigits(std::string_view text)
{
    // all_of holds for an empty range, so without the first test "take-7-.wav" would pass.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
} // namespace

namespace journalfiles
{
bool StillAt(int fd, int folder, const char* name)
{
    struct stat open
    {
    };
    struct stat named
    {
    };
    // A link at the name is compared as itself, not its target; a failed stat counts as gone.
    return fstat(fd, &open) == 0 && fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameFile(open, named);
}

bool IsJournalName(std::string_view name)
{
    constexpr std::string_view prefix = "take-";
    constexpr std::string_view suffix = ".wav";
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return false;
    const std::string_view id =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::size_t dash = id.find('-');
    // Split at the first dash: "12-3" passes, "12-3-4" fails on "3-4".
    return dash == std::string_view::npos
               ? AllDigits(id)
               : AllDigits(id.substr(0, dash)) && AllDigits(id.substr(dash + 1));
}

std::string JournalName(long id, int attempt)
{
    // Appended piece by piece: GCC 12 takes a chain of + on strings for an overlapping copy.
    std::string name = "take-";
    name += std::to_string(id);
    // Create counts from 0, so the unnumbered name is tried first.
    if (attempt != 0)
    {
        name += '-';
        name += std::to_string(attempt);
    }
    name += ".wav";
    return name;
}
} // namespace journalfiles
