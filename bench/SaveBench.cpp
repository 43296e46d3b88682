// SaveWav against the physical limit: a raw write() of the same bytes to the same folder,
// made durable as a new file must be: the file synced, then its folder. The folder is a new
// one in TMPDIR (/tmp when unset); the two alternate which goes first. save_10min_edited saves
// a take trimmed, faded and normalised, against the same bytes as the edited take's. Each
// figure is the median of the ratios of the runs' pairs.
#include "bench/Figure.h"
#include "engine/take/TakeEdits.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/ScratchFolder.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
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

// The file's own bytes, header then samples, in one system call and then to the disk, and
// the folder's entry for it after them: the least a durable writer of a new file does that
// has its bytes at hand (an edited save, which makes its bytes a piece at a time, has the
// disk write each piece while it makes the next, and can take less).
// The samples land 44 bytes into the file, off the page alignment.
void RawWrite(const std::string& path, const std::string& folder, const void* samples,
              std::size_t size)
{
    unsigned char header[44] = {};
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    iovec parts[2] = {{header, sizeof header}, {const_cast<void*>(samples), size}};
    if (writev(fd, parts, 2) != ssize_t(sizeof header + size) || fsync(fd) != 0)
        std::abort();
    close(fd);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir < 0 || fsync(dir) != 0)
        std::abort();
    close(dir);
}

// The edit of save_10min_edited: half a second cut from the head and a second from the tail,
// faded as Trim Silence fades, and normalised to -1 dBFS.
void TrimFadeNormalise(CAudioEngine& engine)
{
    const SampleBuffer& take = engine.Take();
    const std::int64_t frames = engine.KeptFrames();
    const TakeEdit trimmed =
        TrimToSelection(engine.GetTakeEdit(), 22050, frames - 44100, frames, {44, 441});
    const std::optional<TakeEdit> normalised = Normalise(trimmed, take.samples, 2, -1.0);
    if (!normalised || normalised->ChangesNoSample())
        std::abort();
    engine.SetTakeEdit(*normalised);
}

void Measure(const char* name, int seconds, int runs, const std::filesystem::path& folder,
             void (*edit)(CAudioEngine&) = nullptr)
{
    fakepa::Reset();
    CAudioEngine engine;
    if (!engine.OpenSession())
        std::abort();
    fixtures::RecordWholeTake(engine, 2, seconds);
    if (edit != nullptr)
        edit(engine);

    const std::string ours = (folder / "ours.wav").string();
    const std::string limit = (folder / "limit.raw").string();
    const SampleBuffer& take = engine.Take();
    const std::size_t bytes = std::size_t(engine.KeptFrames()) * 2 * sizeof(std::int16_t);
    const auto remove = [&]
    {
        unlink(ours.c_str());
        unlink(limit.c_str());
    };

    // Alternated, each first in every other run, so that both meet the same state of the
    // page cache and of the disk.
    const auto saveOurs = [&]
    {
        if (!engine.SaveWav(ours.c_str()))
            std::abort();
    };
    const auto saveLimit = [&]
    {
        RawWrite(limit, folder.string(), take.samples, bytes);
    };
    std::vector<double> oursMs;
    std::vector<double> limitMs;
    for (int run = 0; run < runs; ++run)
    {
        if (run % 2 == 0)
        {
            limitMs.push_back(Milliseconds(saveLimit));
            oursMs.push_back(Milliseconds(saveOurs));
        }
        else
        {
            oursMs.push_back(Milliseconds(saveOurs));
            limitMs.push_back(Milliseconds(saveLimit));
        }
        remove();
    }
    PrintPairedFigure(name, oursMs, limitMs, "ms",
                      "one writev of the same file bytes, then fsync of it and its folder");
}
} // namespace

int main()
{
    const fixtures::ScratchFolder folder("pelto-bench-save");
    Measure("save_1s_stereo", 1, 50, folder.Path());
    Measure("save_10min_stereo", 600, 7, folder.Path());
    // Near its limit: more pairs, so that a moment of load elsewhere does not decide it.
    Measure("save_10min_edited", 600, 15, folder.Path(), TrimFadeNormalise);
    Measure("save_60min_stereo", 3600, 3, folder.Path());
    return 0;
}
