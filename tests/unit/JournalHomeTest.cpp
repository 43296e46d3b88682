// Where the journal's folder goes when the recorder starts with a home: its folders are made
// only inside folders the recorder's user owns, so that a start as root with a user's HOME
// leaves nothing of root's in that home; the take then goes unjournaled, as in a folder that
// is not the user's alone.
#include "engine/files/TakeJournal.h"
#include "tests/support/OwnedTree.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace
{
constexpr uid_t kNobody = 65534;

struct HomeRow
{
    const char* name;
    bool anotherUsers; // the home and what is in it are nobody's
    // Folders in the home before the start, parents first; the home's owner's.
    std::vector<const char*> existing;
    bool begins;
    // The folder in the home that cannot be made; nullptr where the journal's folder exists.
    const char* notMade;
    std::vector<const char*> after; // what the home holds after the start
};

class JournalHomeTest : public testing::TestWithParam<HomeRow>
{
};

TEST_P(JournalHomeTest, FoldersAreMadeOnlyInsideTheUsersOwnFolders)
{
    const HomeRow& row = GetParam();
    if (row.anotherUsers && geteuid() != 0)
        GTEST_SKIP() << "skipped: a home of another user needs root to make";
    const fixtures::ScratchFolder scratch{"pelto-journal-home"};
    const fs::path home = scratch.Path() / "home";
    const uid_t owner = row.anotherUsers ? kNobody : geteuid();
    // Parents first: the home, then the folders the row names.
    std::vector<fs::path> folders{home};
    for (const char* name : row.existing)
        folders.push_back(home / name);
    for (const fs::path& made : folders)
    {
        ASSERT_EQ(mkdir(made.c_str(), 0755), 0) << made << ": " << std::strerror(errno);
        ASSERT_EQ(chown(made.c_str(), owner, owner), 0) << made << ": " << std::strerror(errno);
    }
    const fixtures::ScopedVariable homeVariable("HOME", home.c_str());
    const fixtures::ScopedVariable state("XDG_STATE_HOME", nullptr);

    {
        CTakeJournal journal(CTakeJournal::DefaultFolder(), 700);
        EXPECT_EQ(journal.Begin(2), row.begins);
        const int error = row.begins               ? 0
                          : row.notMade != nullptr ? CTakeJournal::kFolderInOthersFolder
                                                   : CTakeJournal::kFolderNotUsersAlone;
        EXPECT_EQ(journal.Error(), error) << std::strerror(journal.Error());
        EXPECT_EQ(journal.NotMade(),
                  row.notMade != nullptr ? (home / row.notMade).string() : std::string());
    }

    std::vector<std::pair<std::string, uid_t>> expected;
    for (const char* name : row.after)
        expected.emplace_back(name, owner);
    EXPECT_EQ(fixtures::OwnedTree(home), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Homes, JournalHomeTest,
    testing::Values(
        HomeRow{
            "own_empty_home",
            false,
            {},
            true,
            nullptr,
            {".local", ".local/state", ".local/state/pelto", ".local/state/pelto/take-700.wav"}},
        HomeRow{"another_users_empty_home", true, {}, false, ".local", {}},
        HomeRow{"another_users_local_folder", true, {".local"}, false, ".local/state", {".local"}},
        HomeRow{"another_users_state_folder",
                true,
                {".local", ".local/state"},
                false,
                ".local/state/pelto",
                {".local", ".local/state"}},
        HomeRow{"another_users_journal_folder",
                true,
                {".local", ".local/state", ".local/state/pelto"},
                false,
                nullptr,
                {".local", ".local/state", ".local/state/pelto"}}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
