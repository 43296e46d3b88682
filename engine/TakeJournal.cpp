#include "engine/TakeJournal.h"

#include "engine/AudioEngine.h"
#include "engine/JournalHeader.h"
#include "platform/core/FileHelpers.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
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

// Whether `fd` is still the file at `path`: a journal deleted between the open and the lock
// is not the one there now.
bool StillAt(int fd, const std::string& path)
{
    struct stat open
    {
    };
    struct stat named
    {
    };
    return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool IsJournalName(const char* name)
{
    const std::size_t length = std::strlen(name);
    if (length <= 9 || std::strncmp(name, "take-", 5) != 0 ||
        std::strcmp(name + length - 4, ".wav") != 0)
        return false;
    return std::all_of(name + 5, name + length - 4, [](char c) { return c >= '0' && c <= '9'; });
}
} // namespace

CTakeJournal::Leftover::Leftover(std::string path, int fd, int channels, int sampleRate,
                                 std::int64_t frames, std::time_t recordedAt)
    : m_path(std::move(path)), m_fd(fd), m_channels(channels), m_sampleRate(sampleRate),
      m_frames(frames), m_recordedAt(recordedAt)
{
}

CTakeJournal::Leftover::~Leftover()
{
    if (m_fd >= 0)
        close(m_fd);
}

CTakeJournal::Leftover::Leftover(Leftover&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1)),
      m_channels(other.m_channels), m_sampleRate(other.m_sampleRate), m_frames(other.m_frames),
      m_recordedAt(other.m_recordedAt)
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
        m_sampleRate = other.m_sampleRate;
        m_frames = other.m_frames;
        m_recordedAt = other.m_recordedAt;
    }
    return *this;
}

CTakeJournal::CTakeJournal(std::string folder, long id, std::chrono::milliseconds syncEvery)
    : m_folder(std::move(folder)), m_syncEvery(syncEvery)
{
    if (!m_folder.empty())
        m_ownPath = m_path = m_folder + "/take-" + std::to_string(id) + ".wav";
}

CTakeJournal::~CTakeJournal()
{
    Close();
}

std::string CTakeJournal::DefaultFolder()
{
    const std::string state = XdgFolder("XDG_STATE_HOME", ".local/state");
    return state.empty() ? state : state + "/pelto";
}

long CTakeJournal::CurrentProcessId()
{
    return long(getpid());
}

bool CTakeJournal::Open()
{
    if (m_fd >= 0)
        return true;
    if (m_path.empty() || !MakeOwnerFolders(m_folder))
        return false;
    // A recorder starting now may look at the new, still empty file for a moment; the lock
    // is ours once it lets go. A file of that name that is already there is a journal this
    // recorder did not write (an earlier process with the same id): it is left alone.
    const int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        {
            m_fd = fd;
            // The file's syncs keep its samples; the folder's keeps its name.
            SyncFolder(m_folder);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    unlink(m_path.c_str());
    close(fd);
    return false;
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
    return JournalHeader::Write(m_fd, m_channels, m_sampleRate, dataBytes);
}

void CTakeJournal::Sync()
{
    if (fdatasync(m_fd) != 0)
        GiveUp();
    m_lastSync = std::chrono::steady_clock::now();
}

void CTakeJournal::GiveUp()
{
    // What the header counts is whole in the file; a partly written append goes. Should
    // even that fail, the header still counts only whole samples.
    [[maybe_unused]] const int trimmed = ftruncate(m_fd, kHeaderBytes + m_appended * 2);
    m_writing = false;
}

bool CTakeJournal::Begin(int channels, int sampleRate)
{
    m_writing = false;
    if (!Open())
        return false;
    m_channels = channels;
    m_sampleRate = sampleRate;
    m_appended = 0;
    // The header first, so that the old take's samples never count for the new one.
    if (!WriteHeader(0) || ftruncate(m_fd, kHeaderBytes) != 0)
        return false;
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
                        off_t(kHeaderBytes + m_appended * 2)))
            return GiveUp();
        if (!WriteHeader(recorded * 2))
            return GiveUp();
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
    m_path = m_ownPath;
}

std::vector<CTakeJournal::Leftover> CTakeJournal::FindLeftovers() const
{
    std::vector<Leftover> found;
    DIR* folder = m_folder.empty() ? nullptr : opendir(m_folder.c_str());
    if (folder == nullptr)
        return found;
    while (const dirent* entry = readdir(folder))
    {
        if (!IsJournalName(entry->d_name))
            continue;
        const std::string path = m_folder + "/" + entry->d_name;
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat info
        {
        };
        // A held lock is a recorder still running.
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
            !StillAt(fd, path))
        {
            close(fd);
            continue;
        }
        const std::optional<JournalHeader> header = JournalHeader::Read(fd);
        if (!header)
        {
            close(fd);
            continue;
        }
        if (header->frames == 0)
        {
            unlink(path.c_str());
            close(fd);
            continue;
        }
        const std::time_t began = info.st_mtime - std::time_t(header->frames / header->sampleRate);
        found.emplace_back(path, fd, header->channels, header->sampleRate, header->frames, began);
    }
    closedir(folder);
    std::sort(found.begin(), found.end(),
              [](const Leftover& a, const Leftover& b) { return a.RecordedAt() > b.RecordedAt(); });
    return found;
}

bool CTakeJournal::Restore(Leftover& leftover, CAudioEngine& engine)
{
    const std::int64_t samples = leftover.m_frames * leftover.m_channels;
    const bool read = engine.RestoreTake(
        leftover.m_channels, leftover.m_sampleRate, samples,
        [&](std::int16_t* into)
        { return ReadFully(leftover.m_fd, into, std::size_t(samples) * 2, kHeaderBytes); });
    if (!read)
        return false;

    // The take is this recorder's now: its journal carries on under this recorder's name,
    // still locked, so that it is kept until a clean end.
    Discard();
    if (renameat2(AT_FDCWD, leftover.m_path.c_str(), AT_FDCWD, m_path.c_str(), RENAME_NOREPLACE) !=
        0)
        m_path = leftover.m_path;
    m_fd = std::exchange(leftover.m_fd, -1);
    m_channels = leftover.m_channels;
    m_sampleRate = leftover.m_sampleRate;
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
