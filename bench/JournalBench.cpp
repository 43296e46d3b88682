// The take journal against the physical limit. One refresh's append, 0.5 s of stereo and the
// header's lengths, is held against a pwrite of the same bytes at the same offset, syncs left
// out of both. Then the CPU that the journal costs per recorded minute, syncs included,
// counted through a wrapper of fdatasync.
#include "bench/Figure.h"
#include "engine/files/TakeJournal.h"
#include "tests/support/SyncCounter.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr std::int64_t kRefreshSamples = kRate / 2 * kChannels;
constexpr int kRefreshesPerMinute = 120;

double Microseconds(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double CpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A minute of stereo as the record callback leaves it.
struct Minute
{
    Minute() : storage(std::size_t(kRefreshSamples * kRefreshesPerMinute))
    {
        for (std::size_t i = 0; i < storage.size(); ++i)
            storage[i] = std::int16_t(i * 7);
        take.channels = kChannels;
        take.frameLimit = int(storage.size() / kChannels);
        take.capacity = int(storage.size());
        take.samples = storage.data();
    }
    std::vector<std::int16_t> storage;
    SampleBuffer take;
};

void MeasureAppend(Minute& minute, const std::string& folder, int rounds)
{
    const std::string raw = folder + "/limit.raw";
    const std::size_t bytes = std::size_t(kRefreshSamples) * 2;
    std::vector<double> oursUs;
    std::vector<double> limitUs;
    // Alternated by round, so that both meet the same state of the page cache; each round
    // grows a fresh file by a minute, refresh by refresh.
    for (int round = 0; round < rounds; ++round)
    {
        const int fd = open(raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (int refresh = 0; refresh < kRefreshesPerMinute; ++refresh)
        {
            const std::int64_t at = refresh * kRefreshSamples;
            const auto start = Clock::now();
            if (pwrite(fd, minute.storage.data() + at, bytes, off_t(44 + at * 2)) != ssize_t(bytes))
                std::abort();
            limitUs.push_back(Microseconds(start));
        }
        close(fd);
        unlink(raw.c_str());

        CTakeJournal journal(folder, 1, std::chrono::hours(1));
        if (!journal.Begin(kChannels))
            std::abort();
        for (int refresh = 0; refresh < kRefreshesPerMinute; ++refresh)
        {
            minute.take.recorded.store(std::int32_t((refresh + 1) * kRefreshSamples));
            const auto start = Clock::now();
            journal.Append(minute.take, false);
            oursUs.push_back(Microseconds(start));
        }
        if (!journal.IsWriting())
            std::abort();
        journal.Discard();
    }
    PrintFigure("journal_append", Median(oursUs), Median(limitUs), "us",
                "a pwrite of the same 0.5 s of stereo at the same offset");
}

// A recorded minute at a faster pace: refreshes 8 ms apart and a sync period of 15 ms give
// the sync of every second refresh that 500 ms and 1 s give, and the sleeps cost no CPU. The
// limit: the same pwrites with an fdatasync after every second one, the least any journal
// synced once a second costs.
void MeasureCpuPerMinute(Minute& minute, const std::string& folder, int rounds)
{
    const std::string raw = folder + "/limit.raw";
    const std::size_t bytes = std::size_t(kRefreshSamples) * 2;
    std::vector<double> oursMs;
    std::vector<double> limitMs;
    std::vector<double> syncs;
    for (int round = 0; round < rounds; ++round)
    {
        const int fd = open(raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        double cpu = 0;
        for (int refresh = 0; refresh < kRefreshesPerMinute; ++refresh)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
            const std::int64_t at = refresh * kRefreshSamples;
            const double before = CpuMilliseconds();
            if (pwrite(fd, minute.storage.data() + at, bytes, off_t(44 + at * 2)) !=
                    ssize_t(bytes) ||
                (refresh % 2 == 1 && fdatasync(fd) != 0))
                std::abort();
            cpu += CpuMilliseconds() - before;
        }
        limitMs.push_back(cpu);
        close(fd);
        unlink(raw.c_str());

        CTakeJournal journal(folder, 2, std::chrono::milliseconds(15));
        if (!journal.Begin(kChannels))
            std::abort();
        fixtures::ResetSyncCount();
        cpu = 0;
        for (int refresh = 0; refresh < kRefreshesPerMinute; ++refresh)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
            minute.take.recorded.store(std::int32_t((refresh + 1) * kRefreshSamples));
            const double before = CpuMilliseconds();
            journal.Append(minute.take, refresh + 1 == kRefreshesPerMinute);
            cpu += CpuMilliseconds() - before;
        }
        oursMs.push_back(cpu);
        syncs.push_back(fixtures::SyncCount());
        journal.Discard();
    }
    PrintFigure("journal_cpu_per_minute", Median(oursMs), Median(limitMs), "ms",
                "the same pwrites, an fdatasync after every second one");
    std::printf("  per recorded minute of stereo: %.1f ms of CPU, %.3f %% of one core; "
                "%.0f syncs in the median round\n",
                Median(oursMs), Median(oursMs) / 600.0, Median(syncs));
}
} // namespace

int main()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/pelto-bench-journal-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return 1;
    Minute minute;
    MeasureAppend(minute, pattern, 15);
    MeasureCpuPerMinute(minute, pattern, 5);
    std::filesystem::remove_all(pattern);
    return 0;
}
