#include "engine/files/TakeJournal.h"

#include "engine/files/journal/JournalFiles.h"
#include "platform/core/FileHelpers.h"

#include <bit>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <utility>

// The samples go to the file as they are in memory; WAV files are little-endian.
static_assert(std::endian::native == std::endian::little);

using journalfiles::Descriptor;
using journalfiles::JournalName;
using journalfiles::StillAt;

namespace
{
// Names this recorder tries for its journal while files that dead recorders left hold them.
constexpr int kNamesToTry = 100;

// How long a Begin waits, in all, for locks that starting recorders hold on its new files: a
// Begin runs on the window's thread.
constexpr std::chrono::milliseconds kLockWait{50};

// 0 once the lock is taken, else why not. Only "would block" is another process holding it: a
// recorder starting now may look at a new, still empty journal for a moment, and the lock is
// its owner's once it lets go. Any other refusal is the file system's (ENOLCK on NFS without
// its lock daemon), which waiting does not mend.
int Lock(int fd, std::chrono::steady_clock::time_point waitUntil)
{
    for (;;)
    {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= waitUntil)
            return errno;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
} // namespace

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

int CTakeJournal::Create(std::string& path, int& error)
{
    const auto fail = [&error](int why)
    {
        error = why;
        return -1;
    };
    if (m_folder.empty())
        return fail(ENOENT);
    int opened = -1;
    const FolderResult found = OpenUsersFolder(m_folder, opened, &m_notMade);
    if (found == FolderResult::NotUsersAlone)
        return fail(kFolderNotUsersAlone);
    if (found == FolderResult::InOthersFolder)
        return fail(kFolderInOthersFolder);
    if (found != FolderResult::Ready)
        return fail(errno);
    const Descriptor folder(opened);
    // A file of this recorder's name that is already there was left by an earlier process
    // with the same id; FindLeftovers judges it, and this take takes the next free name.
    const auto waitUntil = std::chrono::steady_clock::now() + kLockWait;
    error = EEXIST;
    for (int attempt = 0; attempt < kNamesToTry; ++attempt)
    {
        const std::string name = JournalName(m_id, attempt);
        Descriptor fd(
            openat(folder.Get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.Get() < 0 && errno == EEXIST)
            continue;
        if (fd.Get() < 0)
            return fail(errno);
        // A starting recorder that found it empty and free may have deleted it meanwhile.
        const int refused = Lock(fd.Get(), waitUntil);
        const bool stillThere = StillAt(fd.Get(), folder.Get(), name.c_str());
        if (refused == 0 && stillThere)
        {
            path = m_folder + "/" + name;
            // The file's syncs keep its samples; the folder's keeps its name.
            SyncFolder(m_folder);
            return fd.Release();
        }
        if (refused != 0 && stillThere)
            unlinkat(folder.Get(), name.c_str(), 0);
        if (refused != 0)
            error = refused;
        if (refused != 0 && refused != EWOULDBLOCK)
            return -1;
    }
    return -1;
}

bool CTakeJournal::Open()
{
    if (m_fd >= 0)
        return true;
    int error = 0;
    m_fd = Create(m_path, error);
    return m_fd >= 0 || Failed(error);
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
    [[maybe_unused]] const int trimmed = ftruncate(m_fd, JournalHeader::kBytes + m_appended * 2);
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
    if (!WriteHeader(0) || ftruncate(m_fd, JournalHeader::kBytes) != 0)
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
                        off_t(JournalHeader::kBytes + m_appended * 2)) ||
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
