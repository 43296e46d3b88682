// The registry store as real processes use it: two writers at once, a writer killed at random
// moments, a damaged file, a store that cannot be written. Child processes are the registry
// helper (RegistryHelper.cpp); the store file is checked independently with SQLite itself.
#include "app/StoreMessages.h"
#include "setup/DeviceSettings.h"
#include "setup/RegistryKey.h"
#include "tests/integration/ChurnName.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OwnedTree.h"
#include "tests/support/PausedCall.h"
#include "tests/support/StoreHolder.h"
#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
using namespace std::chrono_literals;

// Reads the output to its end before waiting for the exit, so that a child with more output than a
// pipe holds is not left blocked while the test waits for it. The exit code is checked without
// ending the test.
std::vector<std::string> Lines(Child& child)
{
    std::vector<std::string> lines = child.RemainingLines();
    EXPECT_EQ(child.Wait(), 0);
    return lines;
}

// Lets two helpers that wait with "ready" go at once, so that what they do next can meet.
void ReleaseTogether(Child& first, Child& second, Clock::time_point deadline)
{
    // Both children must have said "ready" before either gets its line; releasing the first early
    // would let it finish its work while the second still starts. Callers wrap this in
    // ASSERT_NO_FATAL_FAILURE, since an assertion here ends just this function.
    ASSERT_EQ(first.ReadLine(deadline), "ready");
    ASSERT_EQ(second.ReadLine(deadline), "ready");
    first.Send("go");
    second.Send("go");
}

// The helper's "save" lines, for the names given and the save's result.
std::vector<std::string> SaveLines(const std::string& loaded, const std::string& saved,
                                   const std::string& result = "stored")
{
    // The order is the one the helper prints in: names loaded, result, names a fresh load finds
    // afterwards. A refused save therefore shows as equal names in the first and last lines.
    return {"loaded|" + loaded, result, "saved|" + saved};
}

std::string NotStored(const std::string& reason)
{
    return "not stored|" + reason;
}

// A file that is missing or cannot be opened reads as an empty string, so a comparison of before
// and after also works where no store exists.
std::string Contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Replaces whatever the file held, and makes the file if it is missing.
void Write(const std::string& path, const std::string& contents)
{
    std::ofstream(path, std::ios::binary) << contents;
}

// SQLite's own full check of the file, read-only.
std::string IntegrityCheck(const std::string& path)
{
    // The verdict is "ok" only when SQLite found nothing wrong. Otherwise it is the first problem
    // in the check's report, the error that stopped the check, or "cannot open".
    sqlite3* db = nullptr;
    std::string verdict = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
            sqlite3_step(check) == SQLITE_ROW)
            verdict = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        else
            verdict = sqlite3_errmsg(db);
        // The verdict was copied into a string first, because the text of a column belongs to the
        // statement and goes with it.
        sqlite3_finalize(check);
    }
    // SQLite usually hands out a connection even when opening fails, and that one must be closed
    // as well.
    sqlite3_close(db);
    return verdict;
}

// The store lives in the "pelto" folder below the test's own configuration folder. Child helpers
// get the same place through the environment they inherit, so that they and the test work on one
// file.
class RegistryStoreTest : public TempRegistry
{
protected:
    std::string Folder() const { return m_folder + "/pelto"; }

    // Counts the files whose names begin with "registry.db.damaged-"; rfind from position 0
    // matches at the start of the name alone. A store folder that does not exist counts as none.
    int SetAsideFiles() const
    {
        int count = 0;
        if (std::filesystem::exists(Folder()))
            for (const auto& entry : std::filesystem::directory_iterator(Folder()))
                count += entry.path().filename().string().rfind("registry.db.damaged-", 0) == 0;
        return count;
    }

    // The helper's lines for a save of both names in a process of its own.
    static std::vector<std::string> SaveInChild(const std::string& input, const std::string& output,
                                                bool asNobody = false)
    {
        // A new process starts with no open store and no names in memory, so its "loaded" line
        // shows what really reached the file.
        Child child({REGISTRY_HELPER, "save", input, output}, asNobody);
        return Lines(child);
    }
};

TEST_F(RegistryStoreTest, TwoProcessesStartingOnNoStoreMakeOneStoreBetweenThem)
{
    // Rounds go on until enough of them had both first opens at once: a loaded machine
    // staggers the two processes more often, and a staggered round proves nothing.
    constexpr int kLeastRounds = 20;
    // The loop runs at least 20 rounds and then on until 10 of them overlapped, but stops at 200,
    // so that a machine which never overlaps them fails at the end instead of running forever.
    constexpr int kOverlapsWanted = 10;
    constexpr int kMostRounds = 200;
    int rounds = 0;
    int setAside = 0;
    int overlapped = 0;
    for (; (rounds < kLeastRounds || overlapped < kOverlapsWanted) && rounds < kMostRounds;
         ++rounds)
    {
        // Each round has to start without a store, since it is the making of the file by two
        // processes at once that is tested.
        std::filesystem::remove_all(Folder());
        // Both started, then released together, so that their first opens meet.
        Child first({REGISTRY_HELPER, "save-at-go", "First", "First"});
        Child second({REGISTRY_HELPER, "save-at-go", "Second", "Second"});
        const auto deadline = Clock::now() + 30s;
        ASSERT_NO_FATAL_FAILURE(ReleaseTogether(first, second, deadline));
        long long start[2] = {};
        long long end[2] = {};
        Child* children[2] = {&first, &second};
        for (int c = 0; c < 2; ++c)
        {
            const std::vector<std::string> lines = Lines(*children[c]);
            ASSERT_FALSE(lines.empty());
            // "opened" is the helper's last line, printed after the save, so that printing it
            // cannot delay the work being timed.
            ASSERT_EQ(std::sscanf(lines.back().c_str(), "opened %lld %lld", &start[c], &end[c]), 2)
                << lines.back();
        }
        // Two spans overlap when the earlier end comes after the later start: spans 100-300 and
        // 200-250 give 250 > 200. The times can be compared between processes because the helper
        // reads the system-wide monotonic clock.
        overlapped += std::min(end[0], end[1]) > std::max(start[0], start[1]);
        setAside += SetAsideFiles();
        // Each name is the one saved last, by either process.
        const std::vector<std::string> lines = SaveInChild("x", "y");
        // Input and output are stored one after the other, so the two processes may interleave and
        // any of the four pairs is right. "NONE" in either place would mean that a name was lost.
        bool found = false;
        for (const char* input : {"First", "Second"})
            for (const char* output : {"First", "Second"})
                found = found || lines == SaveLines(std::string(input) + "|" + output, "x|y");
        EXPECT_TRUE(found) << (lines.empty() ? "" : lines[0]);
    }
    std::printf("first use by two processes at once, %d times: first opens overlapped %d times, "
                "stores set aside %d\n",
                rounds, overlapped, setAside);
    // Neither process may take the other's half-made store for a damaged one and move it away.
    EXPECT_EQ(setAside, 0);
    EXPECT_GE(overlapped, kOverlapsWanted) << "the first opens seldom ran at the same time";
}

TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceLoseNoValue)
{
    constexpr int kPerWriter = 1000;
    // The two are released together, but a loaded machine may still run one after the
    // other; a round in which they did not overlap proves nothing and is run again.
    double overlap = 0;
    // Stops after the first round whose writing overlapped, or after three. The checks for lost
    // values apply in each round that runs, overlapped or not.
    for (int round = 0; round < 3 && overlap <= 0; ++round)
    {
        Child first({REGISTRY_HELPER, "write-many", "A", std::to_string(kPerWriter)});
        Child second({REGISTRY_HELPER, "write-many", "B", std::to_string(kPerWriter)});
        const auto deadline = Clock::now() + 30s;
        ASSERT_NO_FATAL_FAILURE(ReleaseTogether(first, second, deadline));

        long long start[2] = {};
        long long end[2] = {};
        int failed[2] = {};
        Child* writers[2] = {&first, &second};
        for (int w = 0; w < 2; ++w)
        {
            const auto done = writers[w]->ReadLine(deadline);
            ASSERT_TRUE(done);
            ASSERT_EQ(
                std::sscanf(done->c_str(), "done %lld %lld %d", &start[w], &end[w], &failed[w]), 3);
            EXPECT_EQ(writers[w]->Wait(), 0);
        }

        int lost = 0;
        {
            // The key lives in a block of its own and is opened after both writers are done,
            // because a held key goes on reading the state of its first read. A value that is
            // missing reads as "" and so counts as lost.
            CRegistryKey key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pelto\\Stress");
            for (const char* prefix : {"A", "B"})
                for (int i = 0; i < kPerWriter; ++i)
                {
                    const std::string name = prefix + std::to_string(i);
                    lost += key.ReadString("Values", name.c_str(), "") != name.c_str();
                }
        }
        // Nanoseconds to milliseconds. The result is negative when one writer finished before the
        // other began, and the loop then runs another round.
        overlap = double(std::min(end[0], end[1]) - std::max(start[0], start[1])) / 1e6;
        std::printf("two writers, %d values each: values lost %d, failed writes %d, writing "
                    "together for %.1f ms of %.1f ms and %.1f ms\n",
                    kPerWriter, lost, failed[0] + failed[1], overlap, (end[0] - start[0]) / 1e6,
                    (end[1] - start[1]) / 1e6);
        EXPECT_EQ(lost, 0);
        EXPECT_EQ(failed[0] + failed[1], 0);
    }
    EXPECT_GT(overlap, 0) << "the writers never ran at the same time";
}

TEST_F(RegistryStoreTest, AWriterKilledAtRandomMomentsLeavesTheOldOrTheNewNames)
{
    constexpr int kKills = 100;
    // Several pages per name, so that kills land inside commits.
    constexpr std::size_t kSize = 200000;
    // The fixed seed gives the same delays in each run. The moment in a save that a delay hits
    // still varies with the machine.
    std::mt19937 random(20240613);
    std::uniform_int_distribution<int> delayUs(0, 30000);

    // One save, numbered 0, so that the loop starts from a store whose two names are known.
    Child setup({REGISTRY_HELPER, "churn", "0", std::to_string(kSize), "1"});
    ASSERT_EQ(Lines(setup), std::vector<std::string>{"0"});
    // The stored numbers; input is saved before output, in a transaction of its own.
    long input = 0;
    long output = 0;
    int duringSaves = 0;
    int damaged = 0;
    int wrong = 0;
    int inputOnly = 0;
    for (int kill = 0; kill < kKills; ++kill)
    {
        // Numbers go on from what is stored, so that each save differs from the names before it
        // and the loaded numbers tell which save they came from.
        const long first = input + 1;
        // Stays -1 when the writer was killed before it reported a save.
        long last = -1;
        {
            Child writer({REGISTRY_HELPER, "churn", std::to_string(first), std::to_string(kSize)});
            // Every other kill counts from the first save, so that half of them at least land
            // among saves; the others may also hit the start, while the store opens.
            if (kill % 2 == 0)
            {
                const auto line = writer.ReadLine(Clock::now() + 30s);
                ASSERT_TRUE(line);
                last = std::stol(*line);
            }
            const auto killAt = Clock::now() + std::chrono::microseconds(delayUs(random));
            // Reads reports until the moment of the kill; ReadLine then gives nothing and the loop
            // ends.
            while (auto line = writer.ReadLine(killAt))
                last = std::stol(*line);
            writer.Kill();
            // Reports printed before the kill may still be in the pipe. Leaving them out would
            // make `last` too small, and a later save that really finished would count as wrong.
            for (const std::string& line : writer.RemainingLines())
                last = std::stol(line);
        }
        // The helper prints a number after its save returns, so the last number reported is the
        // least that the store may now hold, in both names.
        if (last >= first)
        {
            ++duringSaves;
            input = output = last;
        }
        // The save in flight may have stored nothing, the input, or both.
        const long next = last >= first ? last + 1 : first;

        Child reader({REGISTRY_HELPER, "load"});
        const std::vector<std::string> lines = Lines(reader);
        const std::string loaded = lines.empty() ? "" : lines[0];
        // "loaded|" is 7 characters long, so the search starts after its bar and finds the one
        // between the names. ChurnName makes no bar of its own.
        const std::size_t split = loaded.find('|', 7);
        const long in = ChurnNumber(loaded.substr(7, split - 7), kSize);
        const long out = ChurnNumber(loaded.substr(split + 1), kSize);
        // With 41 stored and 42 in flight, the store may hold 41/41, 42/41 or 42/42. The pair
        // 41/42 is wrong because the input is saved first, and a torn name gives -1, which matches
        // none of them.
        const bool expected = (in == input && out == output) || (in == next && out == output) ||
                              (in == next && out == next);
        wrong += !expected;
        inputOnly += in == next && out != next;
        EXPECT_TRUE(expected) << "before " << input << "/" << output << ", in flight " << next
                              << ", loaded " << in << "/" << out;
        // The next round starts from what was really loaded. After 42/41 it writes 43 on, and a
        // kill before any save may rightly leave 42/41 again.
        input = in;
        output = out;

        const std::string verdict = IntegrityCheck(StoreFile());
        // Both signs are needed: the load just made may have moved a damaged store away, and the
        // file now at its path would then pass the check.
        const bool isDamaged = verdict != "ok" || SetAsideFiles() != 0;
        damaged += isDamaged;
        EXPECT_FALSE(isDamaged) << verdict;
    }
    std::printf("killed writers: %d (%d among saves, %d between a save's input and output), "
                "damaged stores %d, names neither old nor new %d\n",
                kKills, duringSaves, inputOnly, damaged, wrong);
    EXPECT_EQ(damaged, 0);
    EXPECT_EQ(wrong, 0);
    // The 50 even-numbered kills waited for a first save, so at least that many must have been
    // counted.
    EXPECT_GE(duringSaves, kKills / 2);
}

struct DamageCase
{
    const char* name;
    // The damaged file, made from a good store file; `scratch` is a free path.
    std::string (*damage)(const std::string& good, const std::string& scratch);
};

class DamagedStore : public RegistryStoreTest, public testing::WithParamInterface<DamageCase>
{
};

// The damaged store is first opened by this process, then by a child, which shows that the fresh
// store serves other processes and that the old file is not touched again.
TEST_P(DamagedStore, IsSetAsideUnchangedAndAFreshStoreTakesItsPlace)
{
    ASSERT_EQ(SaveInChild("Mic", "Speakers"), SaveLines("NONE|NONE", "Mic|Speakers"));
    const std::string damaged = GetParam().damage(Contents(StoreFile()), m_folder + "/scratch");
    // SQLite keeps recent changes in the log beside the database. Left there, the old log could be
    // applied to the replaced file, and the test would no longer start from the damage it made.
    std::filesystem::remove(StoreFile() + "-wal");
    std::filesystem::remove(StoreFile() + "-shm");
    Write(StoreFile(), damaged);

    CDeviceSettings settings;
    EXPECT_EQ(settings.GetInputDevice(), "NONE");
    EXPECT_EQ(settings.GetOutputDevice(), "NONE");
    const std::string setAside = StoreFile() + ".damaged-1";
    // Compared inside EXPECT_TRUE, so that a failure does not print whole binary files. The number
    // is 1 because no file was set aside before.
    EXPECT_TRUE(Contents(setAside) == damaged) << "the damaged file was changed";

    settings.SetInputDevice("New mic");
    settings.SetOutputDevice("New speakers");
    settings.SaveToRegistry();
    EXPECT_EQ(SaveInChild("x", "y"), SaveLines("New mic|New speakers", "x|y"));
    EXPECT_TRUE(Contents(setAside) == damaged) << "the damaged file was changed";
    // Still one: the fresh store was accepted by the saves after it and not set aside in turn.
    EXPECT_EQ(SetAsideFiles(), 1);
    EXPECT_EQ(IntegrityCheck(StoreFile()), "ok");
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedStore,
                         testing::Values(DamageCase{"random_bytes",
                                                    [](const std::string& good, const std::string&)
                                                    {
                                                        std::mt19937 random(7);
                                                        std::string bytes(good.size(), '\0');
                                                        for (char& byte : bytes)
                                                            byte = char(random());
                                                        return bytes;
                                                    }},
                                         DamageCase{"truncated_database",
                                                    [](const std::string& good, const std::string&)
                                                    {
                                                        // Keeps the first 8192 bytes, so the file still
                                                        // begins as a database does while the pages it
                                                        // refers to further on are gone.
                                                        return good.substr(0, 2 * 4096);
                                                    }},
                                         DamageCase{"another_programs_database",
                                                    [](const std::string&, const std::string& path)
                                                    {
                                                        // A sound database that lacks the recorder's tables.
                                                        // It is built at the scratch path and closed before
                                                        // it is read, so that its bytes are complete, and
                                                        // then removed to leave only the copy the test
                                                        // writes.
                                                        sqlite3* db = nullptr;
                                                        sqlite3_open(path.c_str(), &db);
                                                        sqlite3_exec(
                                                            db, "CREATE TABLE notes (text TEXT)",
                                                            nullptr, nullptr, nullptr);
                                                        sqlite3_close(db);
                                                        const std::string bytes = Contents(path);
                                                        std::filesystem::remove(path);
                                                        return bytes;
                                                    }}),
                         [](const testing::TestParamInfo<DamageCase>& info)
                         { return info.param.name; });

// A store that cannot be written, and the path and error its save must report. The modes are
// applied after the store is made, because making it needs a writable folder.
struct UnwritableCase
{
    const char* name;
    bool storeExists;
    // Modes of the store's folder and file, or 0 to leave them.
    std::filesystem::perms folder;
    std::filesystem::perms file;
    bool readOnlyMount;
    // The path the failed save names ("<config>", "<folder>" or "<store>") and the system
    // error it gives.
    const char* where;
    int reason;
};

class UnwritableStore : public RegistryStoreTest, public testing::WithParamInterface<UnwritableCase>
{
protected:
    void TearDown() override
    {
        // The mount comes off first, since it covers the folder whose modes are restored next. The
        // outer folder gets its modes back before the inner one, which is reached through it, and
        // a store folder that was not made is ignored.
        if (m_mounted)
            umount(m_folder.c_str());
        std::error_code ignored;
        std::filesystem::permissions(m_folder, std::filesystem::perms::all, ignored);
        std::filesystem::permissions(Folder(), std::filesystem::perms::all, ignored);
        RegistryStoreTest::TearDown();
    }

    bool m_mounted = false;
};

// A failed save must leave everything in place: no folder made, no file set aside, and the store's
// bytes as they were.
TEST_P(UnwritableStore, LoadsNoneForBothAndSavesStoreNothingGivingTheSystemsReason)
{
    using std::filesystem::perms;
    const UnwritableCase& row = GetParam();
    // Root ignores file modes, so the child runs as nobody; a read-only mount stops root too.
    const bool asNobody = geteuid() == 0 && !row.readOnlyMount;
    // Lets the child, when it runs as nobody, reach the store's folder at all; otherwise each case
    // would fail at this folder.
    std::filesystem::permissions(m_folder, perms(0755));
    if (row.readOnlyMount)
    {
        if (mount("tmpfs", m_folder.c_str(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "mounting a file system needs root";
        m_mounted = true;
    }
    if (row.storeExists)
    {
        ASSERT_EQ(SaveInChild("Mic", "Speakers"), SaveLines("NONE|NONE", "Mic|Speakers"));
    }
    if (row.readOnlyMount)
    {
        // Made read-only after the store was written to it, because the first save needs a
        // writable file system.
        ASSERT_EQ(mount(nullptr, m_folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }
    // Without a store its folder does not exist either, so the mode goes on the configuration
    // folder in which it would be made.
    if (row.folder != perms::none)
        std::filesystem::permissions(row.storeExists ? Folder() : m_folder, row.folder);
    if (row.file != perms::none)
        std::filesystem::permissions(StoreFile(), row.file);
    // Nobody's folders, so that it is their modes that refuse, not their owner.
    for (const std::string& folder : {m_folder, Folder()})
        if (asNobody && std::filesystem::exists(folder))
        {
            ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        }
    const std::string before = Contents(StoreFile());
    const std::string where = row.where;
    // The reported path is the place that refuses: the configuration folder when the store's
    // folder cannot be made, the store's folder when files beside the store cannot be, else the
    // store itself.
    const std::string path = where == "<config>"   ? m_folder
                             : where == "<folder>" ? Folder()
                                                   : StoreFile();

    EXPECT_EQ(
        SaveInChild("New mic", "New speakers", asNobody),
        SaveLines("NONE|NONE", "NONE|NONE", NotStored(path + ": " + std::strerror(row.reason))));

    EXPECT_TRUE(Contents(StoreFile()) == before) << "the store file changed";
    EXPECT_EQ(std::filesystem::exists(Folder()), row.storeExists);
    EXPECT_EQ(SetAsideFiles(), 0);
}

// In "store_folder_not_writable" the file's own mode, 0666, would allow the save. SQLite also has
// to make its log and index next to the file, which the folder's mode 0555 refuses, so the folder
// is named.
INSTANTIATE_TEST_SUITE_P(
    Stores, UnwritableStore,
    testing::Values(UnwritableCase{"folder_not_writable", false, std::filesystem::perms(0555),
                                   std::filesystem::perms::none, false, "<config>", EACCES},
                    UnwritableCase{"store_not_writable", true, std::filesystem::perms(0555),
                                   std::filesystem::perms(0444), false, "<store>", EACCES},
                    UnwritableCase{"store_folder_not_writable", true, std::filesystem::perms(0555),
                                   std::filesystem::perms(0666), false, "<folder>", EACCES},
                    UnwritableCase{"file_not_writable", true, std::filesystem::perms(0700),
                                   std::filesystem::perms(0444), false, "<store>", EACCES},
                    UnwritableCase{"read_only_mount", true, std::filesystem::perms::none,
                                   std::filesystem::perms::none, true, "<store>", EROFS}),
    [](const testing::TestParamInfo<UnwritableCase>& info) { return info.param.name; });

struct ShapeCase
{
    const char* name;
    // Puts something at the store's path `store`, in its folder.
    void (*make)(const std::string& store);
    // The save's reason; "<store>" stands for the store's path.
    const char* reason;
};

class StoreShape : public RegistryStoreTest, public testing::WithParamInterface<ShapeCase>
{
};

// The reason names the store and what stands there, the load gets the defaults, and what
// stands there is left as it was.
TEST_P(StoreShape, SaveGivesTheRealReasonWithTheStoresPath)
{
    const ShapeCase& row = GetParam();
    // The folder is made here with mode 0700, so that the save gets past the check of the folder
    // and meets what stands at the store's path.
    std::filesystem::create_directories(Folder());
    std::filesystem::permissions(Folder(), std::filesystem::perms(0700));
    row.make(StoreFile());
    // Sorted, because a directory is listed in no fixed order. Comparing two such lists shows that
    // the save neither added, removed nor renamed a file.
    const auto entries = [&]
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Folder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = entries();

    std::string reason = row.reason;
    // Seven is the length of "<store>". Each reason must contain it once: without it, find gives
    // npos and replace throws.
    reason.replace(reason.find("<store>"), 7, StoreFile());
    EXPECT_EQ(SaveInChild("Mic", "Speakers"),
              SaveLines("NONE|NONE", "NONE|NONE", NotStored(reason)));
    EXPECT_EQ(entries(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, StoreShape,
    testing::Values(
        ShapeCase{"directory",
                  [](const std::string& store) { std::filesystem::create_directory(store); },
                  "<store>: Is a directory"},
        ShapeCase{"fifo", [](const std::string& store) { mkfifo(store.c_str(), 0600); },
                  "<store>: Not a regular file"},
        ShapeCase{"link_into_a_missing_folder",
                  [](const std::string& store)
                  { std::filesystem::create_symlink("missing/registry.db", store); },
                  "<store>: No such file or directory"},
        ShapeCase{"link_loop",
                  [](const std::string& store)
                  { std::filesystem::create_symlink("registry.db", store); },
                  "<store>: Too many levels of symbolic links"},
        ShapeCase{"log_a_directory",
                  [](const std::string& store)
                  { std::filesystem::create_directory(store + "-wal"); },
                  "<store>-wal: Is a directory"},
        ShapeCase{"log_a_link",
                  [](const std::string& store)
                  {
                      // The link has a real file to lead to, so the save is refused because the
                      // log is a link and not because the link leads nowhere.
                      Write(store + "-elsewhere", "");
                      std::filesystem::create_symlink("registry.db-elsewhere", store + "-wal");
                  },
                  "<store>-wal: Is a symbolic link"},
        ShapeCase{"log_a_fifo",
                  [](const std::string& store) { mkfifo((store + "-wal").c_str(), 0600); },
                  "<store>-wal: Not a regular file"},
        ShapeCase{"index_a_directory",
                  [](const std::string& store)
                  { std::filesystem::create_directory(store + "-shm"); },
                  "<store>-shm: Is a directory"},
        ShapeCase{"index_a_link",
                  [](const std::string& store)
                  { std::filesystem::create_symlink("nowhere", store + "-shm"); },
                  "<store>-shm: Is a symbolic link"},
        ShapeCase{"index_a_fifo",
                  [](const std::string& store) { mkfifo((store + "-shm").c_str(), 0600); },
                  "<store>-shm: Not a regular file"},
        ShapeCase{"no_free_name_to_set_a_damaged_store_aside",
                  [](const std::string& store)
                  {
                      // These bytes are no database, so the store counts as damaged. With the
                      // names 1 to 999 taken there is nowhere to move it, and it has to stay where
                      // it is.
                      Write(store, std::string(8192, 'x'));
                      for (int number = 1; number <= 999; ++number)
                          Write(store + ".damaged-" + std::to_string(number), "");
                  },
                  "<store>: The store is damaged and cannot be set aside: "
                  "registry.db.damaged-1 to registry.db.damaged-999 all exist"}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

// A link is followed as the kernel follows it: the file it names is made.
TEST_F(RegistryStoreTest, AFileALinkNamesIsMadeForTheOwnerAlone)
{
    std::filesystem::create_directories(Folder());
    std::filesystem::create_symlink("target.db", StoreFile());
    ASSERT_EQ(SaveInChild("Mic", "Speakers"), SaveLines("NONE|NONE", "Mic|Speakers"));
    // stat follows links, but the path here is the target's own, so this is the mode of the file
    // the save made. The link itself must still be there, not replaced by a file.
    struct stat target = {};
    ASSERT_EQ(stat((Folder() + "/target.db").c_str(), &target), 0);
    EXPECT_EQ(target.st_mode & 0777, 0600u);
    EXPECT_TRUE(std::filesystem::is_symlink(StoreFile()));
}

constexpr uid_t kNobody = 65534;

std::string NotUsersAlone(const std::string& folder)
{
    return "the settings folder " + folder +
           " is not yours alone (another user owns it or may write in it)";
}

// A recorder started as root with a user's HOME: folders of root's there would keep the user's
// own recorder from its settings.
TEST_F(RegistryStoreTest, ARootStartWithAnotherUsersHomeMakesNoFolderThere)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a home of another user needs root to make";
    const std::string home = m_folder + "/home";
    std::filesystem::create_directory(home);
    std::filesystem::permissions(home, std::filesystem::perms(0755));
    ASSERT_EQ(chown(home.c_str(), kNobody, kNobody), 0);
    // XDG_CONFIG_HOME is taken out of the child's environment so that HOME decides the place. The
    // child stays root, which could write in this home; ownership is what has to stop it.
    Child child({"env", "-u", "XDG_CONFIG_HOME", "HOME=" + home, REGISTRY_HELPER, "save", "Mic",
                 "Speakers"});
    EXPECT_EQ(Lines(child),
              SaveLines("NONE|NONE", "NONE|NONE",
                        NotStored("the folder " + home + "/.config cannot be made in " + home +
                                  ", which is not yours")));
    EXPECT_EQ(fixtures::OwnedTree(home), (std::vector<std::pair<std::string, uid_t>>{}));
}

// One arrangement of folders and links. `make` builds it in the configuration folder, and the same
// row says whether the save may store or which folder it has to name.
struct StoreFolderCase
{
    const char* name;
    bool needsRoot;
    // Makes the store's folder, or what stands for it, in the configuration folder `config`.
    void (*make)(const std::string& config);
    // The folder the save names as not the user's alone, relative to `config`; nullptr when
    // the save stores.
    const char* notAlone;
    // A folder of `config` that holds nothing after the save.
    const char* keptEmpty;
    // The save runs as nobody, who owns `config`; else as the test's user.
    bool asNobody = false;
};

class StoreFolder : public RegistryStoreTest, public testing::WithParamInterface<StoreFolderCase>
{
};

// The store's file lives only in a folder that is the user's alone, wherever links lead.
TEST_P(StoreFolder, IsUsedOnlyWhereTheUserAloneMayWrite)
{
    const StoreFolderCase& row = GetParam();
    if (row.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root to make";
    if (row.asNobody)
    {
        // Done before `make`, so that the configuration folder belongs to the user the save runs
        // as, and only the folders the case makes can be at fault.
        ASSERT_EQ(chown(m_folder.c_str(), kNobody, kNobody), 0);
    }
    row.make(m_folder);

    const std::vector<std::string> lines = SaveInChild("Mic", "Speakers", row.asNobody);

    if (row.notAlone == nullptr)
    {
        EXPECT_EQ(lines, SaveLines("NONE|NONE", "Mic|Speakers"));
    }
    else
    {
        EXPECT_EQ(lines, SaveLines("NONE|NONE", "NONE|NONE",
                                   NotStored(NotUsersAlone(m_folder + "/" + row.notAlone))));
    }
    // For a refused save this shows that no file reached the folder. The cases that do store make
    // a folder called "empty" just so that this check has one to look at.
    EXPECT_TRUE(std::filesystem::is_empty(m_folder + "/" + row.keptEmpty));
}

// The mode is set in a second step because a new folder's mode is cut by the umask: with 022, a
// folder meant to be 0777 would come out as 0755.
void MakeFolder(const std::string& path, std::filesystem::perms mode)
{
    std::filesystem::create_directory(path);
    std::filesystem::permissions(path, mode);
}

// A user besides nobody, whose folder nobody may write and search but not read.
constexpr uid_t kAnotherUser = 4244;

void MakeFolderOf(const std::string& path, std::filesystem::perms mode, uid_t owner)
{
    MakeFolder(path, mode);
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
}

// A linked folder is reported by the link's name, "pelto", while a linked file is reported by the
// folder it leads into, as "shared" in the second case. The links are relative: "../shared" is
// taken from inside "pelto".
INSTANTIATE_TEST_SUITE_P(
    Folders, StoreFolder,
    testing::Values(
        StoreFolderCase{"folder_link_into_a_folder_others_may_write", false,
                        [](const std::string& config)
                        {
                            MakeFolder(config + "/shared", std::filesystem::perms(0777));
                            std::filesystem::create_directory_symlink("shared", config + "/pelto");
                        },
                        "pelto", "shared"},
        StoreFolderCase{"file_link_into_a_folder_others_may_write", false,
                        [](const std::string& config)
                        {
                            MakeFolder(config + "/shared", std::filesystem::perms(0777));
                            MakeFolder(config + "/pelto", std::filesystem::perms(0700));
                            std::filesystem::create_symlink("../shared/registry.db",
                                                            config + "/pelto/registry.db");
                        },
                        "shared", "shared"},
        StoreFolderCase{"folder_writable_by_its_group", false,
                        [](const std::string& config)
                        { MakeFolder(config + "/pelto", std::filesystem::perms(0770)); },
                        "pelto", "pelto"},
        StoreFolderCase{"folder_of_another_user", true,
                        [](const std::string& config)
                        {
                            // The mode alone would do, 0700, but the owner is not the user who
                            // saves, so the folder is refused for its owner.
                            MakeFolder(config + "/pelto", std::filesystem::perms(0700));
                            ASSERT_EQ(chown((config + "/pelto").c_str(), kNobody, kNobody), 0);
                        },
                        "pelto", "pelto"},
        StoreFolderCase{"folder_link_into_an_own_folder", false,
                        [](const std::string& config)
                        {
                            MakeFolder(config + "/own", std::filesystem::perms(0700));
                            MakeFolder(config + "/empty", std::filesystem::perms(0700));
                            std::filesystem::create_directory_symlink("own", config + "/pelto");
                        },
                        nullptr, "empty"},
        StoreFolderCase{"file_link_into_an_own_folder", false,
                        [](const std::string& config)
                        {
                            MakeFolder(config + "/own", std::filesystem::perms(0700));
                            MakeFolder(config + "/pelto", std::filesystem::perms(0700));
                            MakeFolder(config + "/empty", std::filesystem::perms(0700));
                            std::filesystem::create_symlink("../own/registry.db",
                                                            config + "/pelto/registry.db");
                        },
                        nullptr, "empty"},
        StoreFolderCase{"folder_link_into_another_users_folder_not_readable", true,
                        [](const std::string& config)
                        {
                            // Mode 0733 lets others enter the folder and make files there but not
                            // read it. The refusal must therefore come from the folder's owner and
                            // mode, not from trying to read it.
                            MakeFolderOf(config + "/theirs", std::filesystem::perms(0733),
                                         kAnotherUser);
                            std::filesystem::create_directory_symlink("theirs", config + "/pelto");
                        },
                        "pelto", "theirs", true},
        StoreFolderCase{"file_link_into_another_users_folder_not_readable", true,
                        [](const std::string& config)
                        {
                            MakeFolderOf(config + "/theirs", std::filesystem::perms(0733),
                                         kAnotherUser);
                            // The store's own folder is in order here, owned by the saving user
                            // with mode 0700, which leaves the link's target as the one reason to
                            // refuse.
                            MakeFolderOf(config + "/pelto", std::filesystem::perms(0700), kNobody);
                            std::filesystem::create_symlink("../theirs/registry.db",
                                                            config + "/pelto/registry.db");
                        },
                        "theirs", "theirs", true}),
    [](const testing::TestParamInfo<StoreFolderCase>& info) { return info.param.name; });

// The store's folder is swapped for a link to a folder others may write after it was judged,
// while SQLite opens the store by the path it resolved before: the store SQLite opened there is
// refused before anything is read or written, and the file it made there stays empty.
TEST_F(RegistryStoreTest, AFolderSwappedWhileSQLiteOpensTheStoreIsRefused)
{
    MakeFolder(Folder(), std::filesystem::perms(0700));
    MakeFolder(m_folder + "/shared", std::filesystem::perms(0777));
    // The child sends the descriptor on which its paused calls can be answered through this pair;
    // the parent then decides what happens while the child's call is held.
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    const pid_t child = fork();
    if (child == 0)
    {
        close(sockets[0]);
        // SQLite alone opens the store's file without following a link at its name.
        if (!fixtures::paused::Pause(sockets[1], {SYS_openat, 2, O_NOFOLLOW}))
            _exit(3);
        // The child uses the registry calls directly, because its exit status has to tell the
        // outcomes apart: 0 stored, 1 access denied, 2 another error, 3 calls that could not be
        // paused.
        HKEY key = nullptr;
        LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Pelto", 0, nullptr,
                                      REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
        if (status == ERROR_SUCCESS)
        {
            const BYTE value[] = "Mic";
            status = RegSetValueExA(key, "Input", 0, REG_SZ, value, sizeof value);
            RegCloseKey(key);
        }
        _exit(status == ERROR_SUCCESS ? 0 : status == ERROR_ACCESS_DENIED ? 1 : 2);
    }
    // With the parent's copy of the child's end open, a child that ended early would not show as
    // an end of file, and the receive below could wait forever.
    close(sockets[1]);
    const int listener = fixtures::paused::ReceiveListener(sockets[0]);
    close(sockets[0]);
    // The swap happens while the child's open is held. "pelto" becomes "moved" and a link to
    // "shared" takes its name, so the path that SQLite already has now leads to the other folder.
    bool swapped = false;
    const bool paused =
        listener >= 0 &&
        fixtures::paused::Answer(listener,
                                 [&]
                                 {
                                     swapped = rename(Folder().c_str(),
                                                      (m_folder + "/moved").c_str()) == 0 &&
                                               symlink("shared", Folder().c_str()) == 0;
                                 });
    if (listener >= 0)
        close(listener);
    int status = 0;
    // The child is collected before the first assertion, since a failing one returns from the
    // test.
    waitpid(child, &status, 0);

    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "the child could not pause its calls";
    ASSERT_TRUE(paused) << "SQLite never opened the store";
    ASSERT_TRUE(swapped);
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the store was not refused";
    const std::string there = m_folder + "/shared/registry.db";
    // The open itself may make the file before the store is refused, so an empty file is allowed;
    // a single byte in it would mean that the store was used.
    EXPECT_TRUE(!std::filesystem::exists(there) || std::filesystem::file_size(there) == 0)
        << "the store was written in the folder swapped in";
}

// The parameter is the ending added to the store's path, "-wal" for the log or "-shm" for the
// index.
class SideFileOfAnotherUser : public RegistryStoreTest,
                              public testing::WithParamInterface<const char*>
{
};

// The log or the index that a killed run as root left (root's, 0600) in the user's own folder:
// the store cannot be opened, and the save names that file, not the folder.
TEST_P(SideFileOfAnotherUser, IsNamedAsTheFileThatRefuses)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a file of another user needs root to make";
    // The folder and the store belong to nobody, who runs both saves, so the later refusal can
    // come only from the side file that root owns.
    ASSERT_EQ(chown(m_folder.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(SaveInChild("Mic", "Speakers", true), SaveLines("NONE|NONE", "Mic|Speakers"));
    const std::string side = StoreFile() + GetParam();
    Write(side, "");
    ASSERT_EQ(chown(side.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(side.c_str(), 0600), 0);
    const std::string before = Contents(StoreFile());

    EXPECT_EQ(SaveInChild("New mic", "New speakers", true),
              SaveLines("NONE|NONE", "NONE|NONE", NotStored(side + ": " + std::strerror(EACCES))));
    EXPECT_TRUE(Contents(StoreFile()) == before) << "the store file changed";
}

// The parameters begin with a dash, which a test's name may not contain, so the names are made
// from the second character.
INSTANTIATE_TEST_SUITE_P(Files, SideFileOfAnotherUser, testing::Values("-wal", "-shm"),
                         [](const testing::TestParamInfo<const char*>& info)
                         { return std::string(info.param[1] == 'w' ? "log" : "index"); });

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The name doubles as the helper's "hold" mode, so it has to be one that RegistryHelper
// understands.
struct BusyCase
{
    const char* name;
    // What the lock leaves a load to read.
    const char* input;
    const char* output;
};

class BusyStore : public RegistryStoreTest, public testing::WithParamInterface<BusyCase>
{
};

// Times a load and a save against a store that another process keeps locked, then lets go and
// saves again from the same settings object, which must have kept the names it could not store.
TEST_P(BusyStore, ALoadAndASaveEachTakeASecondAtMostAndTheSaveTellsWhy)
{
    ASSERT_EQ(SaveInChild("Mic", "Speakers"), SaveLines("NONE|NONE", "Mic|Speakers"));
    StoreHolder holder(REGISTRY_HELPER, GetParam().name);
    ASSERT_TRUE(holder.Held());

    Clock::time_point start = Clock::now();
    CDeviceSettings settings;
    const double load = SecondsSince(start);
    EXPECT_EQ(settings.GetInputDevice(), GetParam().input);
    EXPECT_EQ(settings.GetOutputDevice(), GetParam().output);

    settings.SetInputDevice("New mic");
    settings.SetOutputDevice("New speakers");
    start = Clock::now();
    EXPECT_FALSE(settings.SaveToRegistry());
    const double save = SecondsSince(start);
    EXPECT_EQ(SettingsNotSavedReason(settings.GetSaveStatus(), settings.GetSaveTrouble()),
              "the settings store is busy");
    std::printf("store held (%s): load %.2f s, save %.2f s\n", GetParam().name, load, save);
    // The half second over the limit in the test's name is slack for a loaded machine.
    EXPECT_LT(load, 1.5);
    EXPECT_LT(save, 1.5);

    holder.Release();
    EXPECT_TRUE(settings.SaveToRegistry());
    EXPECT_EQ(SaveInChild("x", "y"), SaveLines("New mic|New speakers", "x|y"));
}

// With "immediate" the other program only keeps writers out, so the load still finds the stored
// names. With "exclusive" readers are kept out as well, and the load falls back to its defaults.
INSTANTIATE_TEST_SUITE_P(Locks, BusyStore,
                         testing::Values(BusyCase{"immediate", "Mic", "Speakers"},
                                         BusyCase{"exclusive", "NONE", "NONE"}),
                         [](const testing::TestParamInfo<BusyCase>& info)
                         { return info.param.name; });

// `names` is what a load makes of the newer store. It is expected both before and after the
// refused save.
struct NewerCase
{
    const char* name;
    // Run on the store after its version was raised.
    const char* change;
    const char* names;
};

class NewerStore : public RegistryStoreTest, public testing::WithParamInterface<NewerCase>
{
};

TEST_P(NewerStore, IsReadWhereItsTablesAreKnownAndNeverWrittenNorSetAside)
{
    ASSERT_EQ(SaveInChild("Mic", "Speakers"), SaveLines("NONE|NONE", "Mic|Speakers"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(StoreFile().c_str(), &db), SQLITE_OK);
    const std::string raise = std::string("PRAGMA user_version = 2; ") + GetParam().change;
    EXPECT_EQ(sqlite3_exec(db, raise.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // Closing the last connection moves what is in the log into the database file, so the bytes
    // read next include the raised version.
    sqlite3_close(db);
    const std::string before = Contents(StoreFile());

    EXPECT_EQ(SaveInChild("New mic", "New speakers"),
              SaveLines(GetParam().names, GetParam().names,
                        NotStored("the settings store was written by a newer version")));
    EXPECT_TRUE(Contents(StoreFile()) == before) << "the newer store was changed";
    EXPECT_EQ(SetAsideFiles(), 0);
}

// With the same tables the names can still be read. After the rename they cannot, and the load
// gives the defaults without treating the store as damaged.
INSTANTIATE_TEST_SUITE_P(
    Stores, NewerStore,
    testing::Values(NewerCase{"same_tables", "", "Mic|Speakers"},
                    NewerCase{"tables_renamed",
                              "ALTER TABLE registry_values RENAME TO registry_values_2",
                              "NONE|NONE"}),
    [](const testing::TestParamInfo<NewerCase>& info) { return info.param.name; });

TEST_F(RegistryStoreTest, AUserWithoutAHomeHasNoStore)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a user missing from the password database needs root to become";
    // An empty HOME joined with "/.config" would lead to the root folder. The machine may already
    // have such a folder, so the test compares with what was there before.
    const bool rootHadOne = std::filesystem::exists("/.config/pelto");
    // A user id that the password database does not know, with HOME empty.
    Child child({"env", "-u", "XDG_CONFIG_HOME", "HOME=", "setpriv", "--reuid=54321",
                 "--regid=54321", "--clear-groups", REGISTRY_HELPER, "save", "Mic", "Speakers"});
    EXPECT_EQ(Lines(child),
              SaveLines("NONE|NONE", "NONE|NONE",
                        NotStored("there is no home folder to keep the settings store in")));
    EXPECT_EQ(std::filesystem::exists("/.config/pelto"), rootHadOne);
}

// With HOME relative the store falls to the password database's home, never to the working
// folder; a user missing there has none.
TEST_F(RegistryStoreTest, ARelativeHomeKeepsNoStoreInTheWorkingFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a user missing from the password database needs root to become";
    // Open to that user, so that a store could be made in it.
    const std::string working = m_folder + "/working";
    std::filesystem::create_directory(working);
    std::filesystem::permissions(working, std::filesystem::perms::all);
    // "env -C" starts the child inside the open folder, where the relative "home" would be found.
    // The folder admits all users, so finding it empty shows that nothing was tried there, not
    // that it was refused.
    Child child({"env", "-C", working, "-u", "XDG_CONFIG_HOME", "HOME=home", "setpriv",
                 "--reuid=54321", "--regid=54321", "--clear-groups", REGISTRY_HELPER, "save", "Mic",
                 "Speakers"});
    EXPECT_EQ(Lines(child),
              SaveLines("NONE|NONE", "NONE|NONE",
                        NotStored("there is no home folder to keep the settings store in")));
    EXPECT_TRUE(std::filesystem::is_empty(working));
}

// A store as an earlier build of the recorder wrote it, saving "Mic A (hw:1,0)" and
// "Kaiutin ä": read as it is, and written on in place.
TEST_F(RegistryStoreTest, AStoreWrittenByAnEarlierBuildIsReadAndSavedTo)
{
    using std::filesystem::perms;
    std::filesystem::create_directory(Folder());
    std::filesystem::permissions(Folder(), perms(0700));
    // The test saves to the store, so it works on a copy. The mode is set afterwards because
    // copy_file takes over the mode of the fixture.
    ASSERT_TRUE(std::filesystem::copy_file(REGISTRY_FIXTURES "/registry.db", StoreFile()));
    std::filesystem::permissions(StoreFile(), perms(0600));

    CDeviceSettings settings;
    EXPECT_EQ(settings.GetInputDevice(), "Mic A (hw:1,0)");
    EXPECT_EQ(settings.GetOutputDevice(), "Kaiutin \xc3\xa4");
    // Only the output is changed. The input must come through the save as it was loaded, which the
    // child's "loaded" line then shows.
    settings.SetOutputDevice("Speakers");
    ASSERT_TRUE(settings.SaveToRegistry());
    EXPECT_EQ(SaveInChild("Mic B", "Speakers B"),
              SaveLines("Mic A (hw:1,0)|Speakers", "Mic B|Speakers B"));
    EXPECT_EQ(SetAsideFiles(), 0);
    EXPECT_EQ(IntegrityCheck(StoreFile()), "ok");
}

// The mode expected of the configuration folder after the save: 0700 if the store had to make it,
// unchanged if it was there.
struct ModeCase
{
    const char* name;
    bool configExists;
    std::filesystem::perms config;
};

class StoreModes : public RegistryStoreTest, public testing::WithParamInterface<ModeCase>
{
protected:
    void TearDown() override
    {
        umask(m_umask);
        RegistryStoreTest::TearDown();
    }
    // umask returns the old mask, which TearDown puts back. With 022 a file made without care
    // would come out as 0644, so the 0600 expected below has to be the store's own doing.
    mode_t m_umask = umask(022);
};

TEST_P(StoreModes, FoldersMadeAndTheStoreFilesAreTheOwnersAlone)
{
    using std::filesystem::perms;
    const std::string config = m_folder + "/config";
    if (GetParam().configExists)
    {
        std::filesystem::create_directory(config);
        std::filesystem::permissions(config, perms(0755));
    }
    // Points this process at a folder that may not exist yet. It must come before the settings
    // object, whose constructor already loads from the store.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    // Saved here, so that the store is open and its log and index are there to be seen.
    CDeviceSettings settings;
    settings.SetInputDevice("Mic");
    ASSERT_TRUE(settings.SaveToRegistry());

    const auto mode = [](const std::string& path)
    {
        return std::filesystem::status(path).permissions() & perms::all;
    };
    EXPECT_EQ(mode(config), GetParam().config);
    EXPECT_EQ(mode(config + "/pelto"), perms(0700));
    // The log and the index hold settings data too, so they need the same mode as the store. They
    // are there to be checked because `settings` still keeps the store open.
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(mode(config + "/pelto/registry.db" + suffix), perms(0600))
            << "registry.db" << suffix;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, StoreModes,
    testing::Values(ModeCase{"config_folder_made", false, std::filesystem::perms(0700)},
                    ModeCase{"config_folder_left_as_it_was", true, std::filesystem::perms(0755)}),
    [](const testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

// What a key held for long sees: the store as at its first read, until it writes or closes.
TEST_F(RegistryStoreTest, AKeySessionReadsOneStateOfTheStoreUntilItWritesOrEnds)
{
    ASSERT_EQ(SaveInChild("Mic", "Speakers"), SaveLines("NONE|NONE", "Mic|Speakers"));
    {
        CRegistryKey key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pelto\\Setup");
        EXPECT_EQ(key.ReadString("UserSetup", "InputDevice", "NONE"), "Mic");
        // The child's save goes through while the key is open: a reader that has begun does not
        // keep another process from writing.
        ASSERT_EQ(SaveInChild("New mic", "New speakers"),
                  SaveLines("Mic|Speakers", "New mic|New speakers"));
        EXPECT_EQ(key.ReadString("UserSetup", "InputDevice", "NONE"), "Mic");
        // A write to an unrelated value is enough to end the held state, so the next read finds
        // the name that the other process saved.
        EXPECT_TRUE(key.WriteString("Other", "Value", "x"));
        EXPECT_EQ(key.ReadString("UserSetup", "InputDevice", "NONE"), "New mic");
    }
    EXPECT_EQ(CDeviceSettings().GetOutputDevice(), "New speakers");
}

// A load sees the store as one of its states: a save stores the input, then the output, so
// what a load may find is a save whole, or the input of the save after it. Anything else
// mixes two saves.
TEST_F(RegistryStoreTest, LoadsWhileAnotherProcessSavesNeverMixTwoSaves)
{
    // Short names, unlike those of the killed writer, so that many saves go by during the loads.
    constexpr std::size_t kSize = 64;
    constexpr int kLoads = 400;
    Child writer({REGISTRY_HELPER, "churn", "1", std::to_string(kSize)});
    // Waiting for the first report ensures that both names are stored before the first load, so a
    // load that gives "NONE" counts as mixed.
    ASSERT_TRUE(writer.ReadLine(Clock::now() + 10s));

    int mixed = 0;
    int halfway = 0;
    std::set<long> savesSeen;
    CDeviceSettings settings;
    for (int load = 0; load < kLoads; ++load)
    {
        settings.LoadFromRegistry();
        const long in = ChurnNumber(std::string(settings.GetInputDevice()), kSize);
        const long out = ChurnNumber(std::string(settings.GetOutputDevice()), kSize);
        // Loads of 17/17 and 18/17 are right, the second being the input of save 18 with the
        // output of 17. Loads of 17/18 or 19/17 are mixed, and so is -1, which ChurnNumber gives
        // for a name it did not make.
        const bool whole = in == out && in > 0;
        halfway += out > 0 && in == out + 1;
        mixed += !whole && !(out > 0 && in == out + 1);
        savesSeen.insert(out);
        // Lets the writer move on between loads.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::printf("%d loads while another process saved: saves seen %zu, mixed %d, between a "
                "save's input and output %d\n",
                kLoads, savesSeen.size(), mixed, halfway);
    EXPECT_EQ(mixed, 0);
    // Loads that all found one save did not run while the other process saved.
    EXPECT_GT(savesSeen.size(), 1u) << "the loads never saw the other process save";
}
} // namespace
