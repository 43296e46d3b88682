#include "engine/files/SaveWav.h"

#include "engine/files/replace/ReplacementFile.h"
#include "engine/take/WavHeader.h"
#include "platform/core/FileHelpers.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace
{
constexpr int kEmptyTakeRate = 44100;
constexpr char kUnfinished[4] = {};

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

// The system's reason, after the folder it arose in when that is not the target's own.
CString SystemError(const std::string& place = {})
{
    return CString(((place.empty() ? "" : place + ": ") + std::strerror(errno)).c_str());
}

bool Failed(CString& reason, const CString& why)
{
    reason = why;
    return false;
}
} // namespace

bool SaveWavFile(const SampleBuffer& take, std::int32_t channels, std::int32_t sampleRate,
                 const CString& path, CString& reason)
{
    SF_INFO info{};
    // Before any recording there is no rate, and a WAV file must state one: an empty
    // take is saved at the rate every take is recorded at.
    info.samplerate = sampleRate > 0 ? sampleRate : kEmptyTakeRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

    // The take may still be growing on the audio thread; read the count once so the
    // header and the data agree.
    const sf_count_t count = take.recorded.load(std::memory_order_acquire);

    // libsndfile writes the one header, then the samples, and nothing else.
    ReplacementFile replacement(std::string(path, std::size_t(path.GetLength())),
                                off_t(kWavHeaderBytes + count * sf_count_t(sizeof(short))));
    const std::string& scratch = replacement.ScratchFolder();
    if (replacement.Descriptor() < 0)
        return Failed(reason, SystemError(scratch));

    SoundFile file(sf_open_fd(replacement.Descriptor(), SFM_WRITE, &info, SF_FALSE));
    if (file.Get() == nullptr)
        return Failed(reason, CString(sf_strerror(nullptr)));
    // A file written in place holds the take's header from here on, with lengths that a
    // reader may take for "up to the end of the file". Until the close writes the header
    // again, the file does not begin as a WAV file, so that one cut short by a crash is never
    // taken for a take.
    if (!WriteFully(replacement.Descriptor(), kUnfinished, sizeof kUnfinished, 0))
        return Failed(reason, SystemError(scratch));

    // A full disk shows only as a short count: libsndfile's close still succeeds.
    errno = 0;
    if (count > 0 && sf_write_short(file.Get(), take.samples, count) != count)
        return Failed(reason, errno != 0 ? SystemError(scratch) : CString(sf_strerror(file.Get())));
    // The close takes the header's lengths from the file's size.
    if (!replacement.CutToSize())
        return Failed(reason, SystemError());
    errno = 0;
    if (file.Close() != 0)
        return Failed(reason, errno != 0 ? SystemError(scratch) : CString(sf_strerror(nullptr)));
    if (!replacement.Commit())
        return Failed(reason, SystemError());
    return true;
}
