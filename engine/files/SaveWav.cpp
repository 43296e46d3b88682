#include "engine/files/SaveWav.h"

#include "engine/files/replace/ReplacementFile.h"
#include "engine/files/replace/SoundFileIo.h"
#include "engine/take/TakeEdit.h"
#include "engine/take/WavHeader.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr int kEmptyTakeRate = 44100;
// Frames of the edited take rendered for each write, a megabyte of stereo: each write costs
// the file system a fixed time besides its bytes, which pieces of this size make small
// beside one write of the whole; the take itself is never copied whole.
constexpr std::int64_t kPieceFrames = 262144;

// Owns an open sound file, so that every early return closes it.
class SoundFile
{
public:
    explicit SoundFile(SNDFILE* file) : m_file(file) {}
    ~SoundFile()
    {
        if (m_file != nullptr)
            sf_close(m_file);
    }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    SNDFILE* Get() const { return m_file; }
    int Close() { return sf_close(std::exchange(m_file, nullptr)); }

private:
    SNDFILE* m_file;
};

// The system's reason for `error`, after the folder it arose in when that is not the target's
// own. ESTALE, which a network file system gives for a file replaced on the server, is also
// the replacement's word for another file swapped in at the path since it was judged.
CString SystemError(int error, const std::string& place = {})
{
    const char* words =
        error == ESTALE ? "File swapped for another during the save" : std::strerror(error);
    return CString(((place.empty() ? "" : place + ": ") + words).c_str());
}

// The system's words for a failed call of the save's own; libsndfile's for what it refused
// by itself.
CString Why(const SoundFileIo& io, SNDFILE* file, const std::string& place)
{
    return io.Error() != 0 ? SystemError(io.Error(), place) : CString(sf_strerror(file));
}

bool Failed(CString& reason, const CString& why)
{
    reason = why;
    return false;
}
// Writes a WAV file of `count` samples, which `write` hands to libsndfile.
template <typename Write>
bool WriteWavFile(std::int32_t channels, std::int32_t sampleRate, sf_count_t count,
                  const CString& path, CString& reason, const Write& write)
{
    SF_INFO info{};
    // Before any recording there is no rate, and a WAV file must state one: an empty
    // take is saved at the rate every take is recorded at.
    info.samplerate = sampleRate > 0 ? sampleRate : kEmptyTakeRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

    // libsndfile writes the one header, then the samples, and nothing else.
    ReplacementFile replacement(std::string(path, std::size_t(path.GetLength())),
                                off_t(kWavHeaderBytes + count * sf_count_t(sizeof(short))));
    const std::string& scratch = replacement.ScratchFolder();
    if (replacement.Descriptor() < 0)
        return Failed(reason, SystemError(errno, scratch));

    // Declared before the sound file, whose close on an early return still writes through it.
    SoundFileIo io(replacement.Descriptor(), !replacement.CopiedOut());
    SoundFile file(sf_open_virtual(SoundFileIo::Calls(), SFM_WRITE, &info, &io));
    if (file.Get() == nullptr || io.Error() != 0)
        return Failed(reason, Why(io, file.Get(), scratch));
    // libsndfile meets a failed write only as a short count, and its close still succeeds:
    // the save's own I/O keeps the reason.
    if (count > 0 && !write(file.Get(), io))
        return Failed(reason, Why(io, file.Get(), scratch));
    // The close takes the header's lengths from the file's size.
    if (!replacement.CutToSize())
        return Failed(reason, SystemError(errno));
    if (file.Close() != 0 || io.Error() != 0)
        return Failed(reason, Why(io, nullptr, scratch));
    if (!io.WriteStart(replacement.InPlace()) || !replacement.Commit())
        return Failed(reason, SystemError(errno));
    return true;
}

bool WriteSamples(SNDFILE* file, const std::int16_t* samples, sf_count_t count)
{
    return sf_write_short(file, samples, count) == count;
}

// The edited take, rendered a piece at a time, never whole; the disk writes each piece while
// the next is rendered.
bool WriteRendered(SNDFILE* file, SoundFileIo& io, const std::int16_t* take, int channels,
                   const TakeEdit& edit)
{
    const std::int64_t frames = edit.Frames();
    std::vector<std::int16_t> piece(std::size_t(std::min(kPieceFrames, frames) * channels));
    for (std::int64_t from = 0; from < frames; from += kPieceFrames)
    {
        const std::int64_t n = std::min(kPieceFrames, frames - from);
        edit.Render(take, channels, from, n, piece.data());
        if (!WriteSamples(file, piece.data(), n * channels))
            return false;
        io.StartWriteback();
    }
    return true;
}
} // namespace

bool SaveWavFile(const SampleBuffer& take, std::int32_t channels, std::int32_t sampleRate,
                 const CString& path, CString& reason)
{
    // The take may still be growing on the audio thread; read the count once so the
    // header and the data agree.
    const sf_count_t count = take.recorded.load(std::memory_order_acquire);
    return WriteWavFile(channels, sampleRate, count, path, reason,
                        [&](SNDFILE* file, SoundFileIo&)
                        { return WriteSamples(file, take.samples, count); });
}

bool SaveWavFile(const SampleBuffer& take, const TakeEdit& edit, std::int32_t channels,
                 std::int32_t sampleRate, const CString& path, CString& reason)
{
    const std::int64_t frames =
        channels > 0 ? take.recorded.load(std::memory_order_acquire) / channels : 0;
    if (edit.first < 0 || edit.end < edit.first || edit.end > frames)
        return Failed(reason, CString("The edit lies outside the take"));
    const sf_count_t count = edit.Frames() * channels;
    // A trim alone writes the kept samples as they are.
    if (edit.ChangesNoSample())
        return WriteWavFile(
            channels, sampleRate, count, path, reason,
            [&](SNDFILE* file, SoundFileIo&)
            { return WriteSamples(file, take.samples + edit.first * channels, count); });
    return WriteWavFile(channels, sampleRate, count, path, reason,
                        [&](SNDFILE* file, SoundFileIo& io)
                        { return WriteRendered(file, io, take.samples, channels, edit); });
}
