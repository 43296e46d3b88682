// The shared file helpers: the folder rule against each shape of the environment, the
// owner-only folders on a real file system, and whole writes that signals interrupt.
#include "platform/core/FileHelpers.h"

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Sets an environment variable for one test (nullptr: unset) and puts it back after.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (m_had)
            m_old = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

// The folder the rule falls back to: the password entry's home, when it is absolute.
std::string PasswordState()
{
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
    static fs::perms Mode(const fs::path& path)
    {
        return fs::status(path).permissions() & fs::perms::mask;
    }

    const fixtures::ScratchFolder scratch{"pelto-file-helpers"};
    const fs::path& m_scratch = scratch.Path();
};

TEST_F(FileHelpersTest, MakesEveryMissingFolderForTheOwnerAlone)
{
    ASSERT_TRUE(MakeOwnerFolders((m_scratch / "a/b/c").string()));
    for (const char* folder : {"a", "a/b", "a/b/c"})
    {
        EXPECT_TRUE(fs::is_directory(m_scratch / folder)) << folder;
        EXPECT_EQ(Mode(m_scratch / folder), fs::perms::owner_all) << folder;
    }
    EXPECT_TRUE(MakeOwnerFolders((m_scratch / "a/b/c").string()));
}

TEST_F(FileHelpersTest, LeavesFoldersThatExistAsTheyAre)
{
    ASSERT_EQ(mkdir((m_scratch / "shared").c_str(), 0755), 0);
    ASSERT_EQ(chmod((m_scratch / "shared").c_str(), 0755), 0);
    ASSERT_TRUE(MakeOwnerFolders((m_scratch / "shared/own").string()));
    EXPECT_EQ(Mode(m_scratch / "shared"), fs::perms(0755));
    EXPECT_EQ(Mode(m_scratch / "shared/own"), fs::perms::owner_all);
}

TEST_F(FileHelpersTest, FailsOnAFileInTheWay)
{
    const int fd = open((m_scratch / "file").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    errno = 0;
    EXPECT_FALSE(MakeOwnerFolders((m_scratch / "file/inner").string()));
    EXPECT_EQ(errno, ENOTDIR);
}

TEST_F(FileHelpersTest, ReadsAtAnOffsetAndFailsPastTheEnd)
{
    const int fd = open((m_scratch / "data").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WriteFully(fd, "0123456789", 10, off_t{0}));
    ASSERT_TRUE(WriteFully(fd, "ab", 2, off_t{4}));
    char back[6] = {};
    EXPECT_TRUE(ReadFully(fd, back, 6, 2));
    EXPECT_EQ(std::string(back, 6), "23ab67");
    errno = 0;
    EXPECT_FALSE(ReadFully(fd, back, 6, 6));
    EXPECT_EQ(errno, EIO);
    close(fd);
}

std::atomic<int> g_interruptions{0};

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
    interrupt.sa_handler = CountInterruption;
    sigemptyset(&interrupt.sa_mask);
    struct sigaction previous
    {
    };
    ASSERT_EQ(sigaction(SIGUSR1, &interrupt, &previous), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);

    std::vector<char> sent(std::size_t{1} << 20);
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
            pthread_kill(writerThread, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const ssize_t got = read(ends[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        received.insert(received.end(), chunk, chunk + got);
    }
    writer.join();
    close(ends[0]);
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_GT(g_interruptions.load(), 0);
    EXPECT_TRUE(written);
    EXPECT_TRUE(received == sent);
}
} // namespace
