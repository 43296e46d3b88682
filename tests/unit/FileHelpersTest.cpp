// The shared file helpers: the folder rule against each shape of the environment, the
// owner-only folders on a real file system, and whole writes that signals interrupt.
#include "platform/core/FileHelpers.h"

#include "tests/support/OwnedTree.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestUsers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using fixtures::ScopedVariable;

// The folder the rule falls back to: the password entry's home, when it is absolute.
std::string PasswordState()
{
    // Reads the password database and not HOME, so the expected value does not depend on the
    // variables the test changes. Without an absolute home it is an empty string, which XdgFolder
    // must then return as well.
    const passwd* user = getpwuid(getuid());
    if (user == nullptr || user->pw_dir == nullptr || user->pw_dir[0] != '/')
        return {};
    return std::string(user->pw_dir) + "/.local/state";
}

struct FolderRow
{
    const char* name;
    const char* xdg;      // nullptr: unset
    const char* home;     // nullptr: unset
    const char* expected; // nullptr: the password entry's home
};

// A value that is not absolute counts as unset, and the search moves on: "x/state" is passed over
// for /h/.local/state, and a HOME of "h" for the password entry. An absolute XDG value is the
// whole answer, with no .local/state added.
const FolderRow kFolderRows[] = {
    {"absolute_xdg", "/x/state", "/h", "/x/state"},
    {"relative_xdg", "x/state", "/h", "/h/.local/state"},
    {"empty_xdg", "", "/h", "/h/.local/state"},
    {"absolute_home", nullptr, "/h", "/h/.local/state"},
    {"relative_home", nullptr, "h", nullptr},
    {"empty_home", nullptr, "", nullptr},
    {"none", nullptr, nullptr, nullptr},
};

class XdgFolderTest : public testing::TestWithParam<FolderRow>
{
};

TEST_P(XdgFolderTest, FollowsTheRule)
{
    const FolderRow& row = GetParam();
    ScopedVariable xdg("XDG_STATE_HOME", row.xdg);
    ScopedVariable home("HOME", row.home);
    EXPECT_EQ(XdgFolder("XDG_STATE_HOME", ".local/state"),
              row.expected != nullptr ? std::string(row.expected) : PasswordState());
}

INSTANTIATE_TEST_SUITE_P(Environments, XdgFolderTest, testing::ValuesIn(kFolderRows),
                         [](const auto& info) { return info.param.name; });

class FileHelpersTest : public testing::Test
{
protected:
    // Follows links, so it gives the mode of the folder behind one. The mask keeps the set-id and
    // sticky bits, so a comparison with owner_all fails if one of those is set too.
    static fs::perms Mode(const fs::path& path)
    {
        return fs::status(path).permissions() & fs::perms::mask;
    }

    // Must stay ahead of m_scratch: members are initialised in the order of declaration, and the
    // reference below is bound to this object's path.
    const fixtures::ScratchFolder scratch{"pelto-file-helpers"};
    const fs::path& m_scratch = scratch.Path();
};

TEST_F(FileHelpersTest, MakesEveryMissingFolderForTheOwnerAlone)
{
    ASSERT_EQ(MakeOwnerFolders((m_scratch / "a/b/c").string()), FolderResult::Ready);
    for (const char* folder : {"a", "a/b", "a/b/c"})
    {
        EXPECT_TRUE(fs::is_directory(m_scratch / folder)) << folder;
        EXPECT_EQ(Mode(m_scratch / folder), fs::perms::owner_all) << folder;
    }
    // Asking again for folders that now exist must succeed too.
    EXPECT_EQ(MakeOwnerFolders((m_scratch / "a/b/c").string()), FolderResult::Ready);
}

TEST_F(FileHelpersTest, LeavesFoldersThatExistAsTheyAre)
{
    ASSERT_EQ(mkdir((m_scratch / "shared").c_str(), 0755), 0);
    // mkdir's mode is cut by the umask (0755 under 077 gives 0700), so chmod sets the mode that
    // the test later expects to find unchanged.
    ASSERT_EQ(chmod((m_scratch / "shared").c_str(), 0755), 0);
    ASSERT_EQ(MakeOwnerFolders((m_scratch / "shared/own").string()), FolderResult::Ready);
    EXPECT_EQ(Mode(m_scratch / "shared"), fs::perms(0755));
    EXPECT_EQ(Mode(m_scratch / "shared/own"), fs::perms::owner_all);
}

TEST_F(FileHelpersTest, FailsOnAFileInTheWay)
{
    const int fd = open((m_scratch / "file").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    // Cleared so that an ENOTDIR seen below comes from this call and is not left over from an
    // earlier one.
    errno = 0;
    EXPECT_EQ(MakeOwnerFolders((m_scratch / "file/inner").string()), FolderResult::Failed);
    EXPECT_EQ(errno, ENOTDIR);
}

using fixtures::kNobody;

// A shape of the folders where a user's own folder is asked for: `make` builds it in the
// test's folder and gives the path to open.
struct UsersFolderRow
{
    const char* name;
    bool needsRoot;
    std::function<fs::path(const fs::path&)> make;
    FolderResult result;
    // What the test's folder holds after, with each entry's owner (nobody or the test's user).
    std::vector<std::pair<const char*, bool>> after; // name, nobody's
};

// Takes only the parameter interface, since FileHelpersTest already derives from testing::Test and
// TestWithParam would bring in a second copy of that base.
class UsersFolderTest : public FileHelpersTest, public testing::WithParamInterface<UsersFolderRow>
{
};

TEST_P(UsersFolderTest, OpensOnlyAFolderThatIsTheUsersAlone)
{
    const UsersFolderRow& row = GetParam();
    if (row.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "skipped: a folder of another user needs root to make";
    const fs::path folder = row.make(m_scratch);

    // Neither a descriptor nor the -1 expected on failure, so the check below proves that
    // OpenUsersFolder itself set the value.
    int fd = -2;
    errno = 0;
    const FolderResult result = OpenUsersFolder(folder.string(), fd);

    EXPECT_EQ(result, row.result) << std::strerror(errno);
    if (result == FolderResult::Ready)
    {
        struct stat opened
        {
        };
        struct stat named
        {
        };
        // The descriptor must be open on the very folder that the path leads to, links followed,
        // and that folder must have exactly mode 0700.
        ASSERT_EQ(fstat(fd, &opened), 0);
        ASSERT_EQ(stat(folder.c_str(), &named), 0);
        EXPECT_EQ(opened.st_ino, named.st_ino);
        EXPECT_EQ(opened.st_mode & 0777, 0700u);
        close(fd);
    }
    else
    {
        EXPECT_EQ(fd, -1);
    }
    // The whole tree is compared, so a folder left behind by a refused call fails the test as
    // well. The comparison is by position: a row lists its entries in the order OwnedTree returns
    // them.
    std::vector<std::pair<std::string, uid_t>> expected;
    for (const auto& [name, nobodys] : row.after)
        expected.emplace_back(name, nobodys ? kNobody : geteuid());
    EXPECT_EQ(fixtures::OwnedTree(m_scratch), expected);
}

// Sets the mode again with chmod because the umask cuts mkdir's. A failure is reported with
// ADD_FAILURE, as gtest's ASSERT macros cannot be used in a function that returns a value. The
// owner's number serves as the group's too.
fs::path Folder(const fs::path& path, mode_t mode, uid_t owner = geteuid())
{
    if (mkdir(path.c_str(), mode) != 0 || chmod(path.c_str(), mode) != 0 ||
        chown(path.c_str(), owner, owner) != 0)
        ADD_FAILURE() << path << ": " << std::strerror(errno);
    return path;
}

// A relative target is resolved from the folder that holds the link, so "own" means the sibling in
// the test's folder, whatever the working directory.
fs::path Link(const fs::path& link, const char* target)
{
    fs::create_directory_symlink(target, link);
    return link;
}

// The rows tell two refusals apart: NotUsersAlone for an existing folder that is another's or that
// others may write, InOthersFolder for a missing one that would have to be made inside another
// user's. The rows with another user's folder run as root, whom permission bits do not stop, so
// the refusal has to come from looking at the owner.
INSTANTIATE_TEST_SUITE_P(
    Shapes, UsersFolderTest,
    testing::Values(UsersFolderRow{"missing_folders",
                                   false,
                                   [](const fs::path& at) { return at / "a/b"; },
                                   FolderResult::Ready,
                                   {{"a", false}, {"a/b", false}}},
                    UsersFolderRow{"own_folder",
                                   false,
                                   [](const fs::path& at) { return Folder(at / "own", 0700); },
                                   FolderResult::Ready,
                                   {{"own", false}}},
                    UsersFolderRow{"link_into_an_own_folder",
                                   false,
                                   [](const fs::path& at)
                                   {
                                       Folder(at / "own", 0700);
                                       return Link(at / "link", "own");
                                   },
                                   FolderResult::Ready,
                                   {{"link", false}, {"own", false}}},
                    UsersFolderRow{"missing_in_an_own_folder_others_may_write",
                                   false,
                                   [](const fs::path& at)
                                   { return Folder(at / "shared", 0777) / "own"; },
                                   FolderResult::Ready,
                                   {{"shared", false}, {"shared/own", false}}},
                    UsersFolderRow{"writable_by_its_group",
                                   false,
                                   [](const fs::path& at) { return Folder(at / "group", 0770); },
                                   FolderResult::NotUsersAlone,
                                   {{"group", false}}},
                    UsersFolderRow{"link_into_a_folder_others_may_write",
                                   false,
                                   [](const fs::path& at)
                                   {
                                       // The user owns both the link and its target; the target's
                                       // mode, 0777, is what decides.
                                       Folder(at / "shared", 0777);
                                       return Link(at / "link", "shared");
                                   },
                                   FolderResult::NotUsersAlone,
                                   {{"link", false}, {"shared", false}}},
                    UsersFolderRow{"another_users",
                                   true,
                                   [](const fs::path& at)
                                   { return Folder(at / "theirs", 0700, kNobody); },
                                   FolderResult::NotUsersAlone,
                                   {{"theirs", true}}},
                    UsersFolderRow{"missing_in_another_users_home",
                                   true,
                                   [](const fs::path& at)
                                   { return Folder(at / "home", 0755, kNobody) / ".config/pelto"; },
                                   FolderResult::InOthersFolder,
                                   {{"home", true}}},
                    UsersFolderRow{"missing_below_another_users_own_folder",
                                   true,
                                   [](const fs::path& at)
                                   {
                                       Folder(at / "home", 0755, kNobody);
                                       return Folder(at / "home/.config", 0700, kNobody) / "pelto";
                                   },
                                   FolderResult::InOthersFolder,
                                   {{"home", true}, {"home/.config", true}}}),
    [](const auto& info) { return std::string(info.param.name); });

// What the rule says, and the first folder it could not make, to a process of nobody's.
std::pair<FolderResult, std::string> OpenAsNobody(const fs::path& folder)
{
    // The child answers through this pipe with one character for the result, followed by the path
    // in notMade. A separate process is needed because giving up root with setuid cannot be
    // undone, and the later tests still need it.
    int result[2];
    if (pipe(result) != 0)
        return {FolderResult::Failed, "no pipe"};
    const pid_t child = fork();
    if (child == 0)
    {
        int fd = -1;
        std::string notMade;
        // Stays 'x' if the change of user fails, so that the parent does not take an answer given
        // as root for nobody's.
        char answer = 'x';
        // Groups go first: after setuid the process no longer has the right to change them. The
        // result travels as one digit, so a value of 2 is sent as '2', and this holds only while
        // the enumerators lie between 0 and 9.
        if (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0)
            answer = char('0' + int(OpenUsersFolder(folder.string(), fd, &notMade)));
        (void)!write(result[1], &answer, 1);
        (void)!write(result[1], notMade.data(), notMade.size());
        // Leaves without exit handlers or flushing, which would otherwise run in the child on its
        // copy of gtest's state and output buffers.
        _exit(0);
    }
    // The read loop ends only when no write end is left open, so the parent must close its own
    // copy first.
    close(result[1]);
    std::string told;
    char chunk[512];
    for (ssize_t got; (got = read(result[0], chunk, sizeof chunk)) > 0;)
        told.append(chunk, std::size_t(got));
    close(result[0]);
    // Waits only after reading to the end, so the child cannot be stuck writing to a full pipe
    // while the parent waits for it.
    waitpid(child, nullptr, 0);
    if (told.empty() || told[0] == 'x')
        return {FolderResult::Failed, "could not become nobody"};
    return {FolderResult(told[0] - '0'), told.substr(1)};
}

// Another user's folder that others may write and search but not read (0733): it is judged
// all the same, and never taken for the user's.
TEST_F(FileHelpersTest, AFolderTheUserMayNotReadIsJudged)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "skipped: a folder of another user needs root to make";
    // Lets nobody search the test's folder; without that the calls would fail on the way and never
    // reach the folders under test.
    ASSERT_EQ(chmod(m_scratch.c_str(), 0755), 0);
    // The owner is neither root nor nobody, so the folder belongs to someone else for the process
    // that opens it.
    const fs::path theirs = Folder(m_scratch / "theirs", 0733, 4244);
    const fs::path link = Link(m_scratch / "link", "theirs");

    EXPECT_EQ(OpenAsNobody(theirs), std::make_pair(FolderResult::NotUsersAlone, std::string()));
    EXPECT_EQ(OpenAsNobody(link), std::make_pair(FolderResult::NotUsersAlone, std::string()));
    EXPECT_EQ(OpenAsNobody(theirs / "pelto"),
              std::make_pair(FolderResult::InOthersFolder, (theirs / "pelto").string()));
    // Of the two missing folders the first is named, and by the path that was asked for, through
    // the link.
    EXPECT_EQ(OpenAsNobody(link / "a/b"),
              std::make_pair(FolderResult::InOthersFolder, (link / "a").string()));
    // Mode 0733 would have let nobody create folders here, so being empty shows that the rule held
    // back and not the file system.
    EXPECT_TRUE(fs::is_empty(theirs));
}

TEST_F(FileHelpersTest, ReadsAtAnOffsetAndFailsPastTheEnd)
{
    const int fd = open((m_scratch / "data").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WriteFully(fd, "0123456789", 10, off_t{0}));
    // Overwrites 4 and 5, leaving "0123ab6789"; six bytes from offset 2 are then "23ab67". From
    // offset 6 only four bytes remain, so the second read must fail rather than return a part.
    ASSERT_TRUE(WriteFully(fd, "ab", 2, off_t{4}));
    char back[6] = {};
    EXPECT_TRUE(ReadFully(fd, back, 6, 2));
    EXPECT_EQ(std::string(back, 6), "23ab67");
    errno = 0;
    EXPECT_FALSE(ReadFully(fd, back, 6, 6));
    EXPECT_EQ(errno, EIO);
    close(fd);
}

// A second name of a file is the same file; another file of the same bytes is not, nor the
// same inode number on another file system.
TEST_F(FileHelpersTest, TellsTheSameFileFromAnother)
{
    fs::create_directory(m_scratch / "d");
    std::ofstream(m_scratch / "one") << "same";
    std::ofstream(m_scratch / "two") << "same";
    fs::create_hard_link(m_scratch / "one", m_scratch / "d/second-name");
    struct stat one
    {
    };
    struct stat two
    {
    };
    struct stat second
    {
    };
    ASSERT_EQ(stat((m_scratch / "one").c_str(), &one), 0);
    ASSERT_EQ(stat((m_scratch / "two").c_str(), &two), 0);
    ASSERT_EQ(stat((m_scratch / "d/second-name").c_str(), &second), 0);
    EXPECT_TRUE(SameFile(one, second));
    EXPECT_FALSE(SameFile(one, two));
    // Keeps the inode number and changes only the device, which stands for a file on another file
    // system without having to mount one.
    struct stat elsewhere = one;
    elsewhere.st_dev = one.st_dev + 1;
    EXPECT_FALSE(SameFile(one, elsewhere));
}

std::atomic<int> g_interruptions{0};

// Has to be installed before a signal is sent, since SIGUSR1 ends the process by default. It does
// no more than an atomic add, because little else is allowed inside a signal handler.
void CountInterruption(int)
{
    g_interruptions.fetch_add(1, std::memory_order_relaxed);
}

// A pipe that a slow reader drains while the writer is hit by signals that do not restart
// its calls: every byte must arrive once, in order.
TEST(WriteFullyTest, CarriesOnAfterSignalsOnAPipe)
{
    struct sigaction interrupt
    {
    };
    // The flags stay zero, without SA_RESTART, so a blocked write returns to WriteFully with EINTR
    // instead of being resumed by the kernel.
    interrupt.sa_handler = CountInterruption;
    sigemptyset(&interrupt.sa_mask);
    struct sigaction previous
    {
    };
    ASSERT_EQ(sigaction(SIGUSR1, &interrupt, &previous), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);

    // One MiB is far more than a pipe holds by default on Linux (64 KiB), so the writer has to
    // block again and again.
    std::vector<char> sent(std::size_t{1} << 20);
    // i * 31 alone repeats every 256 bytes, which would hide a lost or doubled chunk of 4096. The
    // slow term shifts the pattern: byte 0 is 0, byte 4096 is 0 + 4096 / 251 = 16.
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = char(i * 31 + i / 251);
    std::atomic<bool> done{false};
    bool written = false;
    // The writer closes its end, so that a write that gave up ends the reading too.
    std::thread writer(
        [&]
        {
            written = WriteFully(ends[1], sent.data(), sent.size());
            done = true;
            close(ends[1]);
        });
    const pthread_t writerThread = writer.native_handle();
    std::vector<char> received;
    char chunk[4096];
    for (;;)
    {
        // The first signal may cut a write short; the second then finds the writer blocked
        // on a full pipe with nothing written, where its call fails with EINTR.
        for (int signal = 0; signal < 2 && !done; ++signal)
        {
            // Aimed at the writer's thread alone, so the reader's own calls are not interrupted.
            // The handle stays valid even after the writer has finished, because the thread is
            // joined only after the loop.
            pthread_kill(writerThread, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const ssize_t got = read(ends[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        received.insert(received.end(), chunk, chunk + got);
    }
    // The join comes before written is read, as that is a plain bool set by the other thread, and
    // before the old signal action is put back.
    writer.join();
    close(ends[0]);
    sigaction(SIGUSR1, &previous, nullptr);

    // Without a single signal handled, the checks that follow would say nothing about interrupted
    // writes.
    EXPECT_GT(g_interruptions.load(), 0);
    EXPECT_TRUE(written);
    EXPECT_TRUE(received == sent);
}
} // namespace
