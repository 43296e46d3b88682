#include "engine/files/TakeJournal.h"

#include "platform/core/FileHelpers.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

// The samples go to the file as they are in memory; WAV files are little-endian.
static_assert(std::endian::native == std::endian::little);

namespace
{
constexpr std::int64_t kHeaderBytes = JournalHeader::kBytes;
// Names this recorder tries for its journal while files that dead recorders left hold them.
constexpr int kNamesToTry = 100;

// A descriptor that is closed when it goes, unless it was let go.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Whether `fd` is still the file `name` in `folder`: a journal deleted between the open and
// the lock is not the one there now.
bool StillAt(int fd, int folder, const char* name)
{
    struct stat open
    {
    };
    struct stat named
    {
    };
    return fstat(fd, &open) == 0 && fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool AllDigits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// take-<id>.wav or take-<id>-<n>.wav
bool IsJournalName(std::string_view name)
{
    constexpr std::string_view prefix = "take-";
    constexpr std::string_view suffix = ".wav";
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return false;
    const std::string_view id =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::size_t dash = id.find('-');
    return dash == std::string_view::npos
               ? AllDigits(id)
               : AllDigits(id.substr(0, dash)) && AllDigits(id.substr(dash + 1));
}

std::string JournalName(long id, int attempt)
{
    return "take-" + std::to_string(id) + (attempt == 0 ? "" : "-" + std::to_string(attempt)) +
           ".wav";
}

// A recorder starting now may look at a new, still empty journal for a moment; the lock is
// its owner's once it lets go.
bool Lock(int fd)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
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

CTakeJournal::CTakeJournal(std::string folder, long id, std::chrono::milliseconds syncEvery)
    : m_folder(std::move(folder)), m_id(id), m_path(OwnPath()), m_syncEvery(syncEvery)
{
}

CTakeJournal::~CTakeJournal()
{
    Close();
}

std::string CTakeJournal::DefaultFolder()
{
    std::string state = XdgFolder("XDG_STATE_HOME", ".local/state");
    if (state.empty())
        return state;
    // The path is shown to the user: "state/" gives "state/pelto", not "state//pelto".
    while (state.size() > 1 && state.back() == '/')
        state.pop_back();
    return state == "/" ? "/pelto" : state + "/pelto";
}

long CTakeJournal::CurrentProcessId()
{
    return long(getpid());
}

std::string CTakeJournal::OwnPath() const
{
    return m_folder.empty() ? m_folder : m_folder + "/" + JournalName(m_id, 0);
}

bool CTakeJournal::Failed(int error)
{
    m_error = error;
    m_writing = false;
    return false;
}

bool CTakeJournal::Open()
{
    if (m_fd >= 0)
        return true;
    if (m_folder.empty())
        return Failed(ENOENT);
    if (!MakeOwnerFolders(m_folder))
        return Failed(errno);
    const Descriptor folder(open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0)
        return Failed(errno);
    if (!IsUsersAlone(folder.Get()))
        return Failed(kFolderNotUsersAlone);
    // A file of this recorder's name that is already there was left by an earlier process
    // with the same id; FindLeftovers judges it, and this take takes the next free name.
    for (int attempt = 0; attempt < kNamesToTry; ++attempt)
    {
        const std::string name = JournalName(m_id, attempt);
        Descriptor fd(
            openat(folder.Get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.Get() < 0 && errno == EEXIST)
            continue;
        if (fd.Get() < 0)
            return Failed(errno);
        // A starting recorder that found it empty and free may have deleted it meanwhile.
        const bool locked = Lock(fd.Get());
        if (locked && StillAt(fd.Get(), folder.Get(), name.c_str()))
        {
            m_fd = fd.Release();
            m_path = m_folder + "/" + name;
            // The file's syncs keep its samples; the folder's keeps its name.
            SyncFolder(m_folder);
            return true;
        }
        if (!locked && StillAt(fd.Get(), folder.Get(), name.c_str()))
            unlinkat(folder.Get(), name.c_str(), 0);
    }
    return Failed(EEXIST);
}

void CTakeJournal::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_writing = false;
}

bool CTakeJournal::WriteHeader(std::int64_t dataBytes)
{
    return JournalHeader::Write(m_fd, m_channels, JournalHeader::kSampleRate, dataBytes);
}

void CTakeJournal::Sync()
{
    if (fdatasync(m_fd) != 0)
        GiveUp(errno);
    m_lastSync = std::chrono::steady_clock::now();
}

void CTakeJournal::GiveUp(int error)
{
    // What the header counts is whole in the file; a partly written append goes. Should
    // even that fail, the header still counts only whole samples.
    [[maybe_unused]] const int trimmed = ftruncate(m_fd, kHeaderBytes + m_appended * 2);
    Failed(error);
}

bool CTakeJournal::Begin(int channels)
{
    m_writing = false;
    m_error = 0;
    if (!Open())
        return false;
    m_channels = channels;
    m_appended = 0;
    // The header first, so that the old take's samples never count for the new one.
    if (!WriteHeader(0) || ftruncate(m_fd, kHeaderBytes) != 0)
        return Failed(errno);
    m_lastSync = std::chrono::steady_clock::now();
    m_writing = true;
    return true;
}

void CTakeJournal::Append(const SampleBuffer& take, bool takeEnded)
{
    if (!m_writing)
        return;
    // The take may still be growing on the audio thread; read the count once so the
    // header and the data agree.
    const std::int64_t recorded = take.recorded.load(std::memory_order_acquire);
    if (recorded > m_appended)
    {
        const std::size_t bytes = std::size_t(recorded - m_appended) * 2;
        if (!WriteFully(m_fd, take.samples + m_appended, bytes,
                        off_t(kHeaderBytes + m_appended * 2)) ||
            !WriteHeader(recorded * 2))
            return GiveUp(errno);
        m_appended = recorded;
    }
    if (takeEnded || std::chrono::steady_clock::now() - m_lastSync >= m_syncEvery)
        Sync();
    if (takeEnded)
        m_writing = false;
}

void CTakeJournal::Discard()
{
    if (m_fd >= 0)
        unlink(m_path.c_str());
    Close();
    m_path = OwnPath();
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
        if (!IsJournalName(name))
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
        // Its name would stand in the way of a recorder with the same id.
        if (JournalHeader::IsStub(fd.Get()))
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

bool CTakeJournal::Restore(Leftover& leftover, TakeOwner& owner)
{
    const std::int64_t samples = leftover.Frames() * leftover.m_channels;
    int readError = 0;
    const bool read = owner.RestoreTake(
        leftover.m_channels, leftover.SampleRate(), samples,
        [&](std::int16_t* into)
        {
            if (ReadFully(leftover.m_fd, into, std::size_t(samples) * 2, kHeaderBytes))
                return true;
            readError = errno;
            return false;
        });
    // The owner refuses a take of this size only for want of memory.
    if (!read)
        return Failed(readError != 0 ? readError : ENOMEM);

    // The take is this recorder's now: journaled again into a file of its own, dated as the
    // leftover, so that a crash before a clean end offers it as it was.
    Discard();
    if (Begin(leftover.m_channels))
        Append(owner.Take(), true);
    if (m_error == 0)
    {
        const std::time_t writtenAt =
            leftover.RecordedAt() + std::time_t(leftover.Frames() / leftover.SampleRate());
        const timespec times[2] = {{0, UTIME_OMIT}, {writtenAt, 0}};
        futimens(m_fd, times);
        Delete(leftover);
        return true;
    }
    // Where no fresh file can be written, the leftover keeps the take, still locked, until a
    // clean end.
    Discard();
    m_path = leftover.m_path;
    m_fd = std::exchange(leftover.m_fd, -1);
    m_channels = leftover.m_channels;
    m_appended = samples;
    m_writing = false;
    return true;
}

void CTakeJournal::Delete(Leftover& leftover)
{
    // Deleted before the lock goes, so that no recorder finds it free in the meantime.
    unlink(leftover.m_path.c_str());
    close(std::exchange(leftover.m_fd, -1));
}
