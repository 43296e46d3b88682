#include "engine/AudioEngine.h"
#include "platform/core/FileHelpers.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
constexpr int kEmptyTakeRate = 44100;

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

// Where the file is written and how it takes the target's place.
//
// A plain file with one link, or no file yet, in a folder we can write: the file is written
// under a temporary name beside the target and renamed over it only when it is complete and
// on the disk, so the host never finds a half-written file and a failed save leaves a file
// that was already there as it was. Anything else is written in place, so that what stands
// at the path stays what it is: every hard link sees the new take, and a file in a folder we
// cannot write is still saved. A FIFO or a device cannot seek, which a WAV header needs: the
// file is made in an unnamed scratch file and copied in.
class ReplacementFile
{
public:
    explicit ReplacementFile(const std::string& target) : m_target(ResolveLinks(target))
    {
        struct stat existing
        {
        };
        const bool exists = lstat(m_target.c_str(), &existing) == 0;
        const bool regular = exists && S_ISREG(existing.st_mode);
        if (regular && existing.st_nlink > 1)
            OpenInPlace();
        else if (exists && !regular && !S_ISDIR(existing.st_mode) && !S_ISLNK(existing.st_mode))
            OpenForCopy();
        else if (!OpenBeside() && regular && (errno == EACCES || errno == EPERM))
            OpenInPlace();
        // Only the permission bits: a set-user-ID or set-group-ID bit never passes to a take.
        if (m_way == Way::Rename && regular && m_fd >= 0)
            fchmod(m_fd, existing.st_mode & 0777);
    }
    ~ReplacementFile()
    {
        if (m_fd >= 0 && m_way == Way::Rename)
            unlink(m_path.c_str());
        if (m_fd >= 0)
            close(m_fd);
        if (m_targetFd >= 0)
            close(m_targetFd);
    }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Where libsndfile writes the file; it can seek there. Negative with errno set when the
    // target cannot be written.
    int Descriptor() const { return m_fd; }

    // Puts the finished file in the target's place; false with errno set otherwise.
    bool Commit()
    {
        switch (m_way)
        {
            case Way::Rename:
                return Renamed();
            case Way::InPlace:
                return fsync(m_fd) == 0 && close(std::exchange(m_fd, -1)) == 0;
            case Way::Copy:
                return Copied() && close(std::exchange(m_targetFd, -1)) == 0;
        }
        return false;
    }

private:
    enum class Way
    {
        Rename,
        InPlace,
        Copy
    };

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

    std::string Folder() const
    {
        const std::size_t slash = m_target.rfind('/');
        return slash == std::string::npos ? "" : m_target.substr(0, slash + 1);
    }

    bool OpenBeside()
    {
        m_way = Way::Rename;
        // A short name of its own, so that any name the target may have still fits.
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt)
        {
            m_path = Folder() + ".pelto-" + std::to_string(random()) + ".wav";
            // The kernel applies the umask to 0666, as for any new file.
            m_fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
        return m_fd >= 0;
    }

    void OpenInPlace()
    {
        m_way = Way::InPlace;
        m_fd = open(m_target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    }

    void OpenForCopy()
    {
        m_way = Way::Copy;
        // A FIFO's open waits for its reader, as any writer's does.
        m_targetFd = open(m_target.c_str(), O_WRONLY | O_CLOEXEC);
        if (m_targetFd < 0)
            return;
        const char* scratch = std::getenv("TMPDIR");
        m_fd = open(scratch != nullptr && *scratch != '\0' ? scratch : "/tmp",
                    O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    }

    bool Renamed()
    {
        if (fsync(m_fd) != 0 || close(std::exchange(m_fd, -1)) != 0 ||
            rename(m_path.c_str(), m_target.c_str()) != 0)
        {
            const int reason = errno;
            unlink(m_path.c_str());
            errno = reason;
            return false;
        }
        // The new name is on the disk only once its folder is.
        SyncFolder(Folder().empty() ? "." : Folder());
        return true;
    }

    bool Copied()
    {
        // A reader that goes away must fail the save, not end the process with SIGPIPE.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        sigset_t previous;
        pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
        const bool copied = CopyScratch();
        const int reason = errno;
        if (!copied && reason == EPIPE)
        {
            const timespec now{};
            sigtimedwait(&pipeSignal, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        errno = reason;
        return copied;
    }

    bool CopyScratch()
    {
        struct stat scratch
        {
        };
        if (fstat(m_fd, &scratch) != 0)
            return false;
        std::vector<char> chunk(std::size_t{1} << 16);
        for (off_t at = 0; at < scratch.st_size;)
        {
            const std::size_t bytes =
                std::size_t(std::min<off_t>(off_t(chunk.size()), scratch.st_size - at));
            if (!ReadFully(m_fd, chunk.data(), bytes, at) ||
                !WriteFully(m_targetFd, chunk.data(), bytes))
                return false;
            at += off_t(bytes);
        }
        return true;
    }

    std::string m_target;
    std::string m_path;
    Way m_way = Way::Rename;
    int m_fd = -1;
    int m_targetFd = -1;
};

CString SystemError()
{
    return CString(std::strerror(errno));
}
} // namespace

bool CAudioEngine::SaveWav(CString path)
{
    SF_INFO info{};
    // Before any recording the engine holds no rate, and a WAV file must state one: an empty
    // take is saved at the rate every take is recorded at.
    info.samplerate = m_sampleRate > 0 ? m_sampleRate : kEmptyTakeRate;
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
