#include "engine/AudioEngine.h"

#include <sndfile.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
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

    SNDFILE* Get() const { return m_file; }
    int Close() { return sf_close(std::exchange(m_file, nullptr)); }

private:
    SNDFILE* m_file;
};

// The file is written under a temporary name beside the target and renamed over it only
// when it is complete and on the disk: the host never finds a half-written file, and a
// failed save leaves a file that was already there as it was.
class ReplacementFile
{
public:
    explicit ReplacementFile(const std::string& target) : m_target(ResolveLinks(target))
    {
        const std::size_t slash = m_target.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : m_target.substr(0, slash + 1);
        // A short name of its own, so that any name the target may have still fits.
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt)
        {
            m_path = folder + ".pelto-" + std::to_string(random()) + ".wav";
            // The kernel applies the umask to 0666, as for any new file.
            m_fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
        struct stat existing
        {
        };
        if (m_fd >= 0 && stat(m_target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
            fchmod(m_fd, existing.st_mode & 07777);
    }
    ~ReplacementFile()
    {
        if (m_fd < 0)
            return;
        close(m_fd);
        unlink(m_path.c_str());
    }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    int Descriptor() const { return m_fd; }

    // Puts the finished file in the target's place; false with errno set otherwise.
    bool Commit()
    {
        if (fsync(m_fd) != 0 || close(std::exchange(m_fd, -1)) != 0)
        {
            const int reason = errno;
            unlink(m_path.c_str());
            errno = reason;
            return false;
        }
        if (rename(m_path.c_str(), m_target.c_str()) == 0)
            return true;
        const int reason = errno;
        unlink(m_path.c_str());
        errno = reason;
        return false;
    }

private:
    // A link to a file is followed, so that the file it names is the one replaced.
    static std::string ResolveLinks(const std::string& path)
    {
        struct stat link
        {
        };
        char resolved[PATH_MAX];
        if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
            realpath(path.c_str(), resolved) != nullptr)
            return resolved;
        return path;
    }

    std::string m_target;
    std::string m_path;
    int m_fd = -1;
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

    ReplacementFile replacement(std::string(path, std::size_t(path.GetLength())));
    if (replacement.Descriptor() < 0)
        return SaveFailed(SystemError());

    SoundFile file(sf_open_fd(replacement.Descriptor(), SFM_WRITE, &info, SF_FALSE));
    if (file.Get() == nullptr)
        return SaveFailed(CString(sf_strerror(nullptr)));

    // The take may still be growing on the audio thread; read the count once so the
    // header and the data agree.
    const SampleBuffer& take = m_takes[kInt16Slot];
    const sf_count_t count = take.recorded.load(std::memory_order_acquire);
    // A full disk shows only as a short count: libsndfile's close still succeeds.
    errno = 0;
    if (count > 0 && sf_write_short(file.Get(), take.samples, count) != count)
        return SaveFailed(errno != 0 ? SystemError() : CString(sf_strerror(file.Get())));
    errno = 0;
    if (file.Close() != 0)
        return SaveFailed(errno != 0 ? SystemError() : CString(sf_strerror(nullptr)));
    if (!replacement.Commit())
        return SaveFailed(SystemError());
    return true;
}

bool CAudioEngine::SaveFailed(const CString& reason)
{
    m_saveError = reason;
    return false;
}
