// The order in which a file written in place reaches the disk, seen call by call: its first
// bytes are zeroed and synced before any other byte of the old file changes, so that after a
// power cut the old header never stands over new samples; the new header's "RIFF" goes in
// only once the rest of the file is on the disk, and is synced before the save succeeds.
#include "tests/support/EditModel.h"
#include "tests/unit/SaveWavFixture.h"
#include "tests/unit/TracedCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using fixtures::Bytes;
using fixtures::FileBytes;
using fixtures::SaveWavTest;
using fixtures::TracedCall;
using fixtures::Verdict;
using fixtures::WriteBytes;

const Bytes kZeros{0, 0, 0, 0};
const Bytes kRiff{'R', 'I', 'F', 'F'};

// A call on the target file itself.
struct FileCall
{
    enum Kind
    {
        Write,
        Cut,
        Sync
    };
    Kind kind;
    long long offset; // of a write; -1 where it has none of its own
    Bytes start;      // the first 4 bytes of a write at offset 0
};

bool IsSync(long call)
{
    return call == SYS_fsync || call == SYS_fdatasync;
}

// The calls that change the target's bytes (the reservation changes none) and its syncs.
std::vector<FileCall>::const_iterator FindChange(const std::vector<FileCall>& calls,
                                                 std::vector<FileCall>::const_iterator from)
{
    return std::find_if(from, calls.end(),
                        [](const FileCall& call) { return call.kind != FileCall::Sync; });
}

std::string Describe(const std::vector<FileCall>& calls)
{
    std::ostringstream out;
    for (const FileCall& call : calls)
    {
        if (call.kind == FileCall::Sync)
            out << " sync";
        else if (call.kind == FileCall::Cut)
            out << " cut";
        else
            out << " write@" << call.offset
                << (call.start == kRiff    ? "(RIFF)"
                    : call.start == kZeros ? "(zeros)"
                                           : "");
    }
    return out.str();
}

struct OrderCase
{
    const char* name;
    bool hardLinked;     // written in place from the start
    bool renameRefused;  // else renamed over, but the folder refuses: copied in place
    bool edited = false; // written in rendered pieces, each handed to the disk as it goes
};

class SyncOrderTest : public SaveWavTest, public testing::WithParamInterface<OrderCase>
{
};

TEST_P(SyncOrderTest, TheZeroedStartIsOnTheDiskFirstAndRiffGoesInLastAfterTheRest)
{
    const OrderCase& c = GetParam();
    // The old file is an earlier save of another take, as a re-save over a take is.
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 1, 20000));
    const Bytes old = FreshSave();
    if (c.edited)
    {
        ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 600000, 14));
        engine.SetTakeEdit(fixtures::Edit(100, 590000, 44, 441, 1.37, 12.5, -7));
    }
    else
        ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 3000));
    const Bytes take = FreshSave();
    const fs::path path = folder / "take.wav";
    WriteBytes(path, old);
    if (c.hardLinked)
        fs::create_hard_link(path, folder / "link.wav");
    struct stat target
    {
    };
    ASSERT_EQ(stat(path.c_str(), &target), 0);

    std::vector<FileCall> calls;
    const fixtures::TracedSave run = fixtures::SaveTraced(
        engine, path.c_str(),
        [&](pid_t child, const TracedCall& call)
        {
            if (!call.entry)
                return Verdict{};
            if (c.renameRefused && fixtures::RenamesAFile(call.call))
                return Verdict{Verdict::Fail, EPERM};
            const bool change = fixtures::ChangesAFile(call.call) && call.call != SYS_fallocate;
            if (!(change || IsSync(call.call)) || !fixtures::OpensFile(child, call.args[0], target))
                return Verdict{};
            if (IsSync(call.call))
                calls.push_back({FileCall::Sync, -1, {}});
            else if (call.call == SYS_ftruncate)
                calls.push_back({FileCall::Cut, -1, {}});
            else
            {
                const long long offset = fixtures::WriteOffset(child, call);
                const bool counted = call.call == SYS_write || call.call == SYS_pwrite64;
                calls.push_back(
                    {FileCall::Write, offset,
                     offset == 0 && counted
                         ? fixtures::ChildBytes(child, call.args[1],
                                                std::min<std::uint64_t>(call.args[2], 4))
                         : Bytes{}});
            }
            return Verdict{};
        });
    ASSERT_FALSE(run.faulted);
    ASSERT_EQ(run.save.status, 0) << run.save.reason;
    EXPECT_EQ(FileBytes(path), take);
    const std::string seen = "the target's calls:" + Describe(calls);

    // The first change of the old file zeroes its first 4 bytes, and a sync follows before
    // any other.
    const auto first = FindChange(calls, calls.begin());
    ASSERT_NE(first, calls.end()) << seen;
    EXPECT_TRUE(first->kind == FileCall::Write && first->offset == 0 && first->start == kZeros)
        << seen;
    const auto second = FindChange(calls, first + 1);
    EXPECT_TRUE(std::any_of(first + 1, second,
                            [](const FileCall& call) { return call.kind == FileCall::Sync; }))
        << "no sync between the zeroed start and the next change; " << seen;

    // "RIFF" at 0 is the last change, after a sync that follows every other, and a sync
    // follows it.
    const auto riff =
        std::find_if(calls.begin(), calls.end(),
                     [](const FileCall& call) { return call.offset == 0 && call.start == kRiff; });
    ASSERT_NE(riff, calls.end()) << seen;
    EXPECT_EQ(FindChange(calls, riff + 1), calls.end()) << "a change after RIFF; " << seen;
    const auto lastOther =
        std::find_if(std::make_reverse_iterator(riff), calls.rend(),
                     [](const FileCall& call) { return call.kind != FileCall::Sync; });
    EXPECT_TRUE(std::any_of(lastOther.base(), riff,
                            [](const FileCall& call) { return call.kind == FileCall::Sync; }))
        << "no sync between the rest of the file and RIFF; " << seen;
    EXPECT_TRUE(std::any_of(riff + 1, calls.end(),
                            [](const FileCall& call) { return call.kind == FileCall::Sync; }))
        << "no sync after RIFF; " << seen;
}

INSTANTIATE_TEST_SUITE_P(
    Saves, SyncOrderTest,
    testing::Values(OrderCase{"hard_link_to_an_earlier_take", true, false},
                    OrderCase{"earlier_take_whose_rename_is_refused", false, true},
                    OrderCase{"edited_take_over_a_hard_link", true, false, true}),
    [](const auto& info) { return info.param.name; });
} // namespace
