// A keep cut short: killed at any of its calls that change the files, or without a thread to
// copy on. Each keep runs in a child, so that its death or its filter stays there.
#include "engine/files/TakeJournal.h"
#include "tests/support/FileNames.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WaitUntil.h"
#include "tests/unit/PausedCalls.h"
#include "tests/unit/RefusedCalls.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
constexpr int kChannels = 2;
constexpr std::int64_t kSamples = 2 * 3 * 44100; // 3 s of stereo, a single piece
// The exit status of a child whose keep threw.
constexpr int kThrew = 4;
// The leftover's last write, long ago, so that a copy dated today shows.
constexpr std::time_t kWrittenAt = 1'700'000'000;

std::vector<std::int16_t> Ramp()
{
    std::vector<std::int16_t> samples(kSamples);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(i * 5 + 1);
    return samples;
}

// What holds the take in the child: only its samples matter here.
class HeldTake : public TakeOwner
{
public:
    bool RestoreTake(std::int32_t channels, std::int32_t, std::int64_t sampleCount,
                     const std::function<bool(std::int16_t*)>& fill) override
    {
        std::vector<std::int16_t> samples(static_cast<std::size_t>(sampleCount));
        if (!fill(samples.data()))
            return false;
        m_samples = std::move(samples);
        m_take.channels = channels;
        m_take.samples = m_samples.data();
        m_take.recorded.store(std::int32_t(m_samples.size()));
        return true;
    }
    const SampleBuffer& Take() const override { return m_take; }
    const std::vector<std::int16_t>& Samples() const { return m_samples; }

private:
    std::vector<std::int16_t> m_samples;
    SampleBuffer m_take;
};

class KeptTakeCrashTest : public testing::Test
{
protected:
    // The journal of recorder 100, killed while it recorded Ramp().
    void LeaveJournal() const
    {
        std::vector<std::int16_t> samples = Ramp();
        {
            CTakeJournal journal(folder, 100);
            ASSERT_TRUE(journal.Begin(kChannels));
            SampleBuffer take;
            take.channels = kChannels;
            take.samples = samples.data();
            take.recorded.store(std::int32_t(samples.size()));
            journal.Append(take, false);
        }
        const timespec times[2] = {{0, UTIME_OMIT}, {kWrittenAt, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (folder + "/take-100.wav").c_str(), times, 0), 0);
    }

    // Recorder 700 keeps the leftover in a child, its copy on a thread of its own, and `keep`
    // runs the keep there once the leftover is found; the child's exit status, or 128 plus
    // the signal that ended it.
    int KeepInChild(const std::function<bool(CTakeJournal&, CTakeJournal::Leftover&)>& keep,
                    const std::function<void(pid_t)>& meanwhile) const
    {
        const pid_t child = fork();
        if (child == 0)
        {
            // An exception that leaves the keep ends the recorder; here it must not go on
            // to the test's own handler.
            try
            {
                CTakeJournal journal(folder, 700);
                std::vector<CTakeJournal::Leftover> found = journal.FindLeftovers();
                _exit(found.size() == 1 && keep(journal, found[0]) ? 0 : 1);
            }
            catch (...)
            {
                _exit(kThrew);
            }
        }
        meanwhile(child);
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // What the next recorder to start finds: exactly the take, once, as it was recorded.
    void ExpectOfferedOnce() const
    {
        const std::vector<CTakeJournal::Leftover> found = CTakeJournal(folder, 900).FindLeftovers();
        ASSERT_EQ(found.size(), 1u) << "the take is offered as many times";
        EXPECT_EQ(found[0].Channels(), kChannels);
        EXPECT_EQ(found[0].Frames(), kSamples / kChannels);
        EXPECT_EQ(found[0].RecordedAt() + std::time_t(found[0].Seconds()), kWrittenAt);
        std::vector<std::int16_t> samples(kSamples);
        std::ifstream file(found[0].Path(), std::ios::binary);
        file.seekg(44);
        file.read(reinterpret_cast<char*>(samples.data()), std::streamsize(kSamples * 2));
        EXPECT_EQ(samples, Ramp());
        EXPECT_EQ(fixtures::FileNames(folder),
                  std::vector<std::string>{fs::path(found[0].Path()).filename().string()})
            << "a file beside the one offered";
    }

    const fixtures::ScratchFolder scratch{"pelto-keepcrash"};
    const std::string folder = (scratch.Path() / "pelto").string();
};

// Waits in the child until the copy on the other thread is done.
void WaitForTheCopy(CTakeJournal::Keeping& keeping)
{
    fixtures::WaitUntil([&] { return keeping.Finished(); }, 60s);
}

TEST_F(KeptTakeCrashTest, AKillAtAnyCallOfTheKeepLeavesTheTakeOfferedOnceAsItWas)
{
    // Every call by which a keep writes, dates, syncs, renames or deletes a file.
    std::vector<fixtures::PausedCall> calls;
    for (const int call :
         {SYS_pwrite64, SYS_write, SYS_fdatasync, SYS_fsync, SYS_ftruncate, SYS_utimensat,
          SYS_rename, SYS_renameat, SYS_renameat2, SYS_unlink, SYS_unlinkat})
        calls.push_back({call, 0, 0xffffffffu});
    bool keptWhole = false;
    for (int killAt = 1; !keptWhole && killAt < 100; ++killAt)
    {
        fs::remove_all(folder);
        LeaveJournal();
        int sockets[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
        long killedBefore = -1;
        const int status = KeepInChild(
            [&](CTakeJournal& journal, CTakeJournal::Leftover& leftover)
            {
                close(sockets[0]);
                HeldTake take;
                return fixtures::paused::Pause(sockets[1], calls) &&
                       journal.Restore(leftover, take, WaitForTheCopy) && take.Samples() == Ramp();
            },
            [&](pid_t child)
            {
                close(sockets[1]);
                const int listener = fixtures::paused::ReceiveListener(sockets[0]);
                close(sockets[0]);
                for (int call = 1; listener >= 0; ++call)
                {
                    pollfd waiting{listener, POLLIN, 0};
                    if (poll(&waiting, 1, 30000) <= 0 || (waiting.revents & POLLIN) == 0)
                        break;
                    seccomp_notif request{};
                    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0)
                        continue;
                    if (call == killAt)
                    {
                        killedBefore = long(request.data.nr);
                        kill(child, SIGKILL);
                        break;
                    }
                    seccomp_notif_resp answer{};
                    answer.id = request.id;
                    answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
                    ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
                }
                if (listener >= 0)
                    close(listener);
            });
        SCOPED_TRACE("killed before call " + std::to_string(killAt) + " (system call " +
                     std::to_string(killedBefore) + ")");
        keptWhole = killedBefore < 0;
        EXPECT_EQ(status, keptWhole ? 0 : 128 + SIGKILL);
        ExpectOfferedOnce();
    }
    EXPECT_TRUE(keptWhole) << "the keep never ended";
}

TEST_F(KeptTakeCrashTest, AKeepWithoutAThreadToCopyOnCopiesOnTheCallingThread)
{
    LeaveJournal();
    const int status = KeepInChild(
        [](CTakeJournal& journal, CTakeJournal::Leftover& leftover)
        {
            // As where the process has all the threads it may have.
            if (!fixtures::RefuseCalls(
                    {{SYS_clone3, 0, fixtures::RefusedCall::Test::AnyBit, 0xffffffffu, EAGAIN},
                     {SYS_clone, 0, fixtures::RefusedCall::Test::AnyBit, 0xffffffffu, EAGAIN}}))
                return false;
            HeldTake take;
            bool waited = false;
            const bool kept =
                journal.Restore(leftover, take, [&](CTakeJournal::Keeping&) { waited = true; });
            return kept && !waited && take.Samples() == Ramp();
        },
        [](pid_t) {});
    EXPECT_NE(status, kThrew) << "the keep threw";
    EXPECT_EQ(status, 0);
    ExpectOfferedOnce();
}
} // namespace
