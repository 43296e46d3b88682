// Any bytes as the journal of a recorder that is gone: a starting recorder must offer it only
// when it is in the recorder's own form (16-bit PCM at 44100 Hz, one or two channels, whose
// lengths agree), with the frames that both its header and the file hold; delete it only when
// it is empty or a stub of a header; leave any other file as it was; and Yes must give back
// exactly the samples after the header. A plain model of the header over the bytes says which.
#include "engine/audio/AudioEngine.h"
#include "engine/files/TakeJournal.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/support/ScratchFolder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::uint32_t Le(const std::uint8_t* at, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

struct Model
{
    bool offered = false;
    bool deleted = false;
    int channels = 0;
    std::int64_t frames = 0;
};

Model ModelOf(const std::uint8_t* data, std::size_t size)
{
    Model model;
    if (size < 44)
    {
        model.deleted = std::memcmp(data, "RIFF", std::min<std::size_t>(size, 4)) == 0;
        return model;
    }
    const std::uint32_t channels = Le(data + 22, 2);
    const bool ours = std::memcmp(data, "RIFF", 4) == 0 &&
                      std::memcmp(data + 8, "WAVEfmt ", 8) == 0 && Le(data + 16, 4) == 16 &&
                      Le(data + 20, 2) == 1 && (channels == 1 || channels == 2) &&
                      Le(data + 24, 4) == 44100 && Le(data + 28, 4) == 44100 * 2 * channels &&
                      Le(data + 32, 2) == 2 * channels && Le(data + 34, 2) == 16 &&
                      std::memcmp(data + 36, "data", 4) == 0;
    if (!ours)
        return model;
    const std::int64_t bytes = std::min<std::int64_t>(Le(data + 40, 4), std::int64_t(size) - 44);
    model.channels = int(channels);
    model.frames = bytes / (2 * model.channels);
    model.offered = model.frames > 0;
    model.deleted = !model.offered;
    return model;
}

const std::string& Folder()
{
    static const fixtures::ScratchFolder scratch("pelto-journal-fuzz");
    static const std::string folder = scratch.Path().string();
    return folder;
}

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    const std::string& folder = Folder();
    const std::string path = folder + "/take-1.wav";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0, "cannot write the journal file");
    Check(write(fd, data, size) == ssize_t(size), "cannot write the journal's bytes");
    close(fd);

    const Model model = ModelOf(data, size);
    CTakeJournal journal(folder, 2);
    std::vector<CTakeJournal::Leftover> found = journal.FindLeftovers();
    Check(found.size() == (model.offered ? 1u : 0u), "offered differs from the model");
    Check(Exists(path) == !model.deleted, "deleted differs from the model");
    if (!model.offered)
    {
        if (!model.deleted)
            Check(std::filesystem::file_size(path) == size, "a file not offered was changed");
        std::filesystem::remove(path);
        return 0;
    }
    const CTakeJournal::Leftover& leftover = found[0];
    Check(leftover.Channels() == model.channels, "channels differ from the model");
    Check(leftover.SampleRate() == 44100, "offered at another rate");
    Check(leftover.Frames() == model.frames && leftover.JournalFrames() == model.frames,
          "frames differ from the model");

    CAudioEngine engine;
    Check(journal.Restore(found[0], engine), "Yes failed");
    const SampleBuffer& take = engine.Take();
    const std::size_t samples = std::size_t(model.frames) * std::size_t(model.channels);
    Check(take.channels == model.channels && take.recorded.load() == std::int32_t(samples),
          "the take's shape differs from the offer");
    Check(std::memcmp(take.samples, data + 44, samples * 2) == 0,
          "the take's samples are not the journal's");
    Check(!Exists(path), "the leftover stayed after Yes");
    journal.Discard();
    Check(std::filesystem::is_empty(folder), "a journal stayed after the clean end");
    return 0;
}
