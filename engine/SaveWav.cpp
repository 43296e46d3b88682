#include "engine/AudioEngine.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{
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

    SNDFILE* get() const { return m_file; }
    int Close() { return sf_close(std::exchange(m_file, nullptr)); }

private:
    SNDFILE* m_file;
};

// The file is written under a temporary name beside the target and renamed over it only
// when complete: the host never finds a half-written file, and a failed save leaves a file
// that was already there as it was.
class TemporaryFile
{
public:
    explicit TemporaryFile(const std::string& target)
    {
        const std::size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
        m_path = folder + "." + name + ".XXXXXX";
        m_fd = mkstemp(m_path.data());
    }
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            close(m_fd);
        if (!m_kept)
            unlink(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // The sound file takes the descriptor over and closes it.
    int Release() { return std::exchange(m_fd, -1); }
    bool RenameTo(const std::string& target)
    {
        m_kept = rename(m_path.c_str(), target.c_str()) == 0;
        return m_kept;
    }
    // mkstemp makes the file private; give it the mode of the file it replaces, or the
    // mode a newly created file would have.
    void TakeModeOf(const std::string& target)
    {
        struct stat existing
        {
        };
        if (stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        {
            fchmod(m_fd, existing.st_mode & 07777);
            return;
        }
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(m_fd, 0666 & ~mask);
    }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_kept = false;
};

CString SystemError()
{
    return CString(std::strerror(errno));
}
} // namespace

bool CAudioEngine::SaveWav(CString path)
{
    SF_INFO info{};
    info.samplerate = m_sampleRate;
    info.channels = m_channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

    const std::string target(static_cast<const char*>(path), std::size_t(path.GetLength()));
    TemporaryFile temporary(target);
    if (!temporary.IsOpen())
        return SaveFailed(SystemError());
    temporary.TakeModeOf(target);

    SoundFile file(sf_open_fd(temporary.Release(), SFM_WRITE, &info, SF_TRUE));
    if (file.get() == nullptr)
        return SaveFailed(CString(sf_strerror(nullptr)));

    // The take may still be growing on the audio thread; read the count once so the
    // header and the data agree.
    const SampleBuffer& take = m_takes[kInt16Slot];
    const sf_count_t count = take.recorded.load(std::memory_order_acquire);
    errno = 0;
    // A full disk shows only as a short count: libsndfile's close still succeeds.
    if (count > 0 && sf_write_short(file.get(), take.samples, count) != count)
    {
        const CString reason = errno != 0 ? SystemError() : CString(sf_strerror(file.get()));
        return SaveFailed(reason);
    }
    if (file.Close() != 0)
        return SaveFailed(SystemError());
    if (!temporary.RenameTo(target))
        return SaveFailed(SystemError());
    return true;
}

bool CAudioEngine::SaveFailed(const CString& reason)
{
    m_saveError = reason;
    return false;
}
