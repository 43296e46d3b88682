// SaveWav against the physical limit: a raw write() of the same bytes to the same folder.
#include "bench/Figure.h"
#include "tests/support/EngineFixtures.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double Milliseconds(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The file's own bytes, header then samples, in one system call and then to the disk: the
// least any durable writer of this file can do. The samples land 44 bytes into the file,
// off the page alignment.
void RawWrite(const std::string& path, const void* samples, std::size_t size)
{
    unsigned char header[44] = {};
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    iovec parts[2] = {{header, sizeof header}, {const_cast<void*>(samples), size}};
    if (writev(fd, parts, 2) != ssize_t(sizeof header + size) || fsync(fd) != 0)
        std::abort();
    close(fd);
}

void Measure(const char* name, int seconds, int runs, const std::filesystem::path& folder)
{
    fakepa::Reset();
    CAudioEngine engine;
    if (!engine.OpenSession())
        std::abort();
    fixtures::RecordWholeTake(engine, 2, seconds);

    const std::string ours = (folder / "ours.wav").string();
    const std::string limit = (folder / "limit.raw").string();
    const SampleBuffer& take = engine.Take();
    const std::size_t bytes = std::size_t(take.recorded.load()) * sizeof(std::int16_t);
    const auto remove = [&]
    {
        unlink(ours.c_str());
        unlink(limit.c_str());
    };

    // Alternated, so that both meet the same state of the page cache.
    std::vector<double> oursMs;
    std::vector<double> limitMs;
    for (int run = 0; run < runs; ++run)
    {
        limitMs.push_back(Milliseconds([&] { RawWrite(limit, take.samples, bytes); }));
        oursMs.push_back(Milliseconds(
            [&]
            {
                if (!engine.SaveWav(ours.c_str()))
                    std::abort();
            }));
        remove();
    }
    PrintFigure(name, Median(oursMs), Median(limitMs), "ms",
                "one writev of the same file bytes, then fsync");
}
} // namespace

int main()
{
    char pattern[] = "/tmp/pelto-bench-save-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    Measure("save_1s_stereo", 1, 50, folder);
    Measure("save_10min_stereo", 600, 7, folder);
    Measure("save_60min_stereo", 3600, 3, folder);
    std::filesystem::remove_all(folder);
    return 0;
}
