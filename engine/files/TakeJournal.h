// CTakeJournal: the take kept on disk while it is recorded, so that a recorder that is
// killed or crashes loses at most the last half second of it.
//
// One journal per running recorder, `take-<id>.wav` in the journal folder (`take-<id>-<n>.wav`
// when a file a dead recorder left has that name), a 16-bit PCM WAV file at the recorder's
// rate whose header always matches the samples before it, held with an advisory lock (flock)
// for as long as its recorder runs. The window appends to it at each refresh, on its own
// thread; the audio callback never touches it. At start the journals of recorders that are
// gone (their lock is free) are offered back.
//
// Only a folder and files that are the user's alone are used: no other user may own or write
// them, since a take offered from there could be anyone's and one written there is readable
// by whoever put them there.
//
// A journal that cannot be written is given up, with the reason kept for the window to tell:
// the recording goes on without it, and the next Begin tries again.
#pragma once

#include "engine/files/JournalHeader.h"
#include "engine/take/SampleBuffer.h"
#include "engine/take/TakeOwner.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

class CTakeJournal
{
public:
    // Error() of a journal folder that another user owns or may write in.
    static constexpr int kFolderNotUsersAlone = -1;
    // Error() of a missing journal folder that cannot be made, since a folder above it is not
    // the user's; NotMade() names the first folder that could not be made.
    static constexpr int kFolderInOthersFolder = -2;

    // A journal left by a recorder that is gone. It holds the journal's lock while it lives,
    // so that no other recorder starting now offers it too.
    class Leftover
    {
    public:
        Leftover(std::string path, int fd, int channels, std::int64_t journalFrames,
                 std::time_t writtenAt);
        ~Leftover();
        Leftover(Leftover&& other) noexcept;
        Leftover& operator=(Leftover&& other) noexcept;
        Leftover(const Leftover&) = delete;
        Leftover& operator=(const Leftover&) = delete;

        const std::string& Path() const { return m_path; }
        int Channels() const { return m_channels; }
        int SampleRate() const { return JournalHeader::kSampleRate; }
        // The frames a take can be given back: the journal's first ones, up to what a WAV
        // file holds.
        std::int64_t Frames() const;
        double Seconds() const { return double(Frames()) / SampleRate(); }
        // Every frame the journal holds; more than Frames() when it is longer than a take.
        std::int64_t JournalFrames() const { return m_journalFrames; }
        double JournalSeconds() const { return double(m_journalFrames) / SampleRate(); }
        // When the take began: the journal's last write less the take's length.
        std::time_t RecordedAt() const;

    private:
        friend class CTakeJournal;
        std::string m_path;
        int m_fd;
        int m_channels;
        std::int64_t m_journalFrames;
        std::time_t m_writtenAt;
    };

    // A keep under way. The leftover's samples are copied, piece by piece, into the take and a
    // fresh journal on a thread of its own, while the thread that asked waits; both threads
    // read these figures.
    class Keeping
    {
    public:
        explicit Keeping(std::int64_t samples) : m_samples(samples) {}
        std::int64_t Samples() const { return m_samples; }
        // The samples read so far.
        std::int64_t Copied() const { return m_copied.load(std::memory_order_relaxed); }
        // True once the copy is done with the take's storage and the files.
        bool Finished() const { return m_finished.load(std::memory_order_acquire); }
        // Stops the copy at its next piece; the keep then changes nothing, even one that had
        // all but finished.
        void Cancel() { m_cancelled.store(true); }
        bool Cancelled() const { return m_cancelled.load(); }

    private:
        friend class CTakeJournal;
        const std::int64_t m_samples;
        std::atomic<std::int64_t> m_copied{0};
        std::atomic<bool> m_finished{false};
        std::atomic<bool> m_cancelled{false};
    };

    // The journals live in `folder`, this recorder's under the name `take-<id>.wav`. Syncs
    // come at most once per `syncEvery`.
    explicit CTakeJournal(std::string folder = DefaultFolder(), long id = CurrentProcessId(),
                          std::chrono::milliseconds syncEvery = std::chrono::seconds(1));
    // Closes the journal and keeps its file: only Discard ends it cleanly.
    ~CTakeJournal();
    CTakeJournal(const CTakeJournal&) = delete;
    CTakeJournal& operator=(const CTakeJournal&) = delete;

    // $XDG_STATE_HOME/pelto, else ~/.local/state/pelto; empty for a user without a home.
    static std::string DefaultFolder();
    static long CurrentProcessId();

    const std::string& Folder() const { return m_folder; }
    const std::string& Path() const { return m_path; }
    // True from Begin until the take ends or the journal cannot be written.
    bool IsWriting() const { return m_writing; }
    // Why the last Begin, Append or Restore failed: an errno value, kFolderNotUsersAlone or
    // kFolderInOthersFolder; 0 when none did since the last Begin.
    int Error() const { return m_error; }
    // With kFolderInOthersFolder, the folder that could not be made.
    const std::string& NotMade() const { return m_notMade; }

    // Starts the journal again, empty, for a take of `channels`. False when it cannot be
    // written.
    bool Begin(int channels);
    // Appends the samples `take` recorded since the last append and puts their count in the
    // header; syncs when the last sync is a while ago. With `takeEnded`, it syncs in any case
    // and stops writing until the next Begin.
    void Append(const SampleBuffer& take, bool takeEnded);
    // The clean end: the journal's file is deleted.
    void Discard();

    // The journals of recorders that are gone, with samples, newest first. Empty ones, stubs
    // that end within their header, and copies that a keep cut short set aside (.take-*.wav)
    // are deleted; files that are not our WAV journals, or not the user's alone, are left
    // alone.
    std::vector<Leftover> FindLeftovers() const;
    // Yes: the leftover's samples become the owner's take, journaled again into a fresh
    // file of this recorder that replaces the leftover in one rename, so that a crash at any
    // moment leaves the take offered once. Where no fresh file can be written,
    // the leftover itself becomes this recorder's journal. False, with Error() set, when its
    // samples cannot be read, the owner cannot hold them, or the keep was cancelled
    // (ECANCELED); the file then stays as it was and the take is unchanged.
    //
    // With `wait`, the samples are copied on another thread and `wait` runs on this one
    // meanwhile, to show how far the copy is and to cancel it; it must return once the copy
    // has Finished(). Until Restore returns, the copy touches neither the owner's take nor
    // this journal's state, so this thread may go on using both.
    bool Restore(Leftover& leftover, TakeOwner& owner,
                 const std::function<void(Keeping&)>& wait = {});
    // No: the leftover is deleted.
    static void Delete(Leftover& leftover);

private:
    std::string OwnPath() const;
    // A new, locked journal file under the first free name, and its path; -1, with `error`,
    // when none can be made.
    int Create(std::string& path, int& error);
    bool Open();
    void Close();
    // Keeps `error` as the reason and stops writing; false, for the caller to return.
    bool Failed(int error);
    bool WriteHeader(std::int64_t dataBytes);
    void Sync();
    void GiveUp(int error);

    std::string m_folder;
    long m_id;
    std::string m_path; // the journal's file now, or the name it would have
    std::chrono::milliseconds m_syncEvery;
    int m_fd = -1;
    bool m_writing = false;
    int m_error = 0;
    std::string m_notMade;
    int m_channels = 0;
    std::int64_t m_appended = 0; // samples in the file
    std::chrono::steady_clock::time_point m_lastSync;
};
