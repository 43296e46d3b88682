#include "engine/files/TakeJournal.h"
#include "engine/files/journal/JournalFiles.h"
#include "engine/files/journal/KeepCopy.h"
#include "platform/core/FileHelpers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

using journalfiles::Descriptor;
using journalfiles::IsJournalName;
using journalfiles::StillAt;

namespace
{
// Where a finished copy waits, under a name that is no journal's, for its header to count.
std::string AsideOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return path.substr(0, slash + 1) + "." + path.substr(slash + 1);
}

// Puts the finished copy at `freshPath`, its header counting none, in the place of the
// leftover at `leftoverPath`, so that at every moment one of the two counts as the take: the
// leftover until a rename replaces it with the copy, dated `writtenAt` and counting its
// `samples` of `channels`. The copy's path after; empty, with `error`, when the leftover still
// holds the take and the copy is gone.
std::string TakePlace(int fresh, const std::string& freshPath, const std::string& leftoverPath,
                      int channels, std::int64_t samples, std::time_t writtenAt, int& error)
{
    const std::string aside = AsideOf(freshPath);
    if (rename(freshPath.c_str(), aside.c_str()) != 0)
    {
        error = errno;
        unlink(freshPath.c_str());
        return {};
    }
    // Dated as the leftover after its last write, so that a crash before a clean end offers
    // it as it was.
    const timespec times[2] = {{0, UTIME_OMIT}, {writtenAt, 0}};
    if (!JournalHeader::Write(fresh, channels, JournalHeader::kSampleRate, samples * 2) ||
        futimens(fresh, times) != 0 || fsync(fresh) != 0 ||
        rename(aside.c_str(), leftoverPath.c_str()) != 0)
    {
        error = errno;
        unlink(aside.c_str());
        return {};
    }
    // Back under this recorder's own name; under the leftover's it is as safe.
    return rename(leftoverPath.c_str(), freshPath.c_str()) == 0 ? freshPath : leftoverPath;
}
} // namespace

CTakeJournal::Leftover::Leftover(std::string path, int fd, int channels, std::int64_t journalFrames,
                                 std::time_t writtenAt)
    : m_path(std::move(path)), m_fd(fd), m_channels(channels), m_journalFrames(journalFrames),
      m_writtenAt(writtenAt)
{
}

CTakeJournal::Leftover::~Leftover()
{
    if (m_fd >= 0)
        close(m_fd);
}

CTakeJournal::Leftover::Leftover(Leftover&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1)),
      m_channels(other.m_channels), m_journalFrames(other.m_journalFrames),
      m_writtenAt(other.m_writtenAt)
{
}

CTakeJournal::Leftover& CTakeJournal::Leftover::operator=(Leftover&& other) noexcept
{
    if (this != &other)
    {
        if (m_fd >= 0)
            close(m_fd);
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
        m_channels = other.m_channels;
        m_journalFrames = other.m_journalFrames;
        m_writtenAt = other.m_writtenAt;
    }
    return *this;
}

std::int64_t CTakeJournal::Leftover::Frames() const
{
    return std::min(m_journalFrames, kMaxTakeBytes / (std::int64_t{2} * m_channels));
}

std::time_t CTakeJournal::Leftover::RecordedAt() const
{
    return m_writtenAt - std::time_t(m_journalFrames / SampleRate());
}

std::vector<CTakeJournal::Leftover> CTakeJournal::FindLeftovers() const
{
    std::vector<Leftover> found;
    Descriptor folderFd(
        m_folder.empty() ? -1 : open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Another user's folder, or one that others may write in, holds nobody's take to offer.
    if (folderFd.Get() < 0 || !IsUsersAlone(folderFd.Get()))
        return found;
    DIR* folder = fdopendir(folderFd.Get());
    if (folder == nullptr)
        return found;
    folderFd.Release();
    const int at = dirfd(folder);
    while (const dirent* entry = readdir(folder))
    {
        const char* name = entry->d_name;
        // A copy set aside by a keep that ended there: the leftover it copies holds the take.
        const bool aside = name[0] == '.' && IsJournalName(name + 1);
        if (!aside && !IsJournalName(name))
            continue;
        Descriptor fd(openat(at, name, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat info
        {
        };
        // A held lock is a recorder still running; another user's file, or one that others
        // may write, is left alone.
        if (fd.Get() < 0 || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            !IsUsersAlone(fd.Get()) || flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 ||
            !StillAt(fd.Get(), at, name))
            continue;
        // A stub's name would stand in the way of a recorder with the same id.
        if (aside || JournalHeader::IsStub(fd.Get()))
        {
            unlinkat(at, name, 0);
            continue;
        }
        const std::optional<JournalHeader> header = JournalHeader::Read(fd.Get());
        if (!header)
            continue;
        if (header->frames == 0)
        {
            unlinkat(at, name, 0);
            continue;
        }
        found.emplace_back(m_folder + "/" + name, fd.Release(), header->channels, header->frames,
                           info.st_mtime);
    }
    closedir(folder);
    std::sort(found.begin(), found.end(),
              [](const Leftover& a, const Leftover& b) { return a.RecordedAt() > b.RecordedAt(); });
    return found;
}

bool CTakeJournal::Restore(Leftover& leftover, TakeOwner& owner,
                           const std::function<void(Keeping&)>& wait)
{
    const int channels = leftover.m_channels;
    const std::int64_t samples = leftover.Frames() * channels;
    // The take is journaled again into a file of this recorder, made here and filled by the
    // copy. Where none can be made, the leftover keeps the take.
    std::string freshPath;
    int freshError = 0;
    Descriptor fresh(Create(freshPath, freshError));
    if (fresh.Get() >= 0 && !JournalHeader::Write(fresh.Get(), channels, leftover.SampleRate(), 0))
    {
        freshError = errno;
        unlink(freshPath.c_str());
        close(fresh.Release());
    }

    Keeping keeping(samples);
    journalfiles::KeepCopy copy;
    const auto run = [&](std::int16_t* into)
    {
        copy = journalfiles::CopyKeptSamples(leftover.m_fd, fresh.Get(), samples, into,
                                             keeping.m_copied, keeping.m_cancelled);
        keeping.m_finished.store(true, std::memory_order_release);
    };
    const auto fill = [&](std::int16_t* into)
    {
        // An hour of stereo is 635 MB: the waiting thread goes on answering meanwhile. Where
        // no thread can be started, the copy is made here all the same.
        std::thread copier;
        try
        {
            if (wait)
                copier = std::thread(run, into);
        }
        catch (const std::system_error&)
        {
        }
        if (!copier.joinable())
            run(into);
        else
        {
            wait(keeping);
            copier.join();
        }
        return copy.readError == 0 && !keeping.Cancelled();
    };
    const bool read = owner.RestoreTake(channels, leftover.SampleRate(), samples, fill);
    if (!read)
    {
        if (fresh.Get() >= 0)
            unlink(freshPath.c_str());
        // The owner refuses a take of this size only for want of memory.
        m_error = keeping.Cancelled() ? ECANCELED : copy.readError != 0 ? copy.readError : ENOMEM;
        return false;
    }

    // The take this recorder journaled before goes with its take.
    Discard();
    m_channels = channels;
    m_appended = samples;
    m_writing = false;
    if (fresh.Get() >= 0 && copy.writeError == 0)
    {
        const std::time_t writtenAt =
            leftover.RecordedAt() + std::time_t(leftover.Frames() / leftover.SampleRate());
        m_path = TakePlace(fresh.Get(), freshPath, leftover.m_path, channels, samples, writtenAt,
                           freshError);
        if (!m_path.empty())
        {
            SyncFolder(m_folder);
            m_fd = fresh.Release();
            m_error = 0;
            close(std::exchange(leftover.m_fd, -1));
            return true;
        }
        close(fresh.Release());
    }
    // The leftover keeps the take, still locked, until a clean end.
    if (fresh.Get() >= 0)
        unlink(freshPath.c_str());
    m_error = copy.writeError != 0 ? copy.writeError : freshError;
    m_path = leftover.m_path;
    m_fd = std::exchange(leftover.m_fd, -1);
    return true;
}

void CTakeJournal::Delete(Leftover& leftover)
{
    // Deleted before the lock goes, so that no recorder finds it free in the meantime.
    unlink(leftover.m_path.c_str());
    close(std::exchange(leftover.m_fd, -1));
}
