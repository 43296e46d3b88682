// CTakeJournal: the take kept on disk while it is recorded, so that a recorder that is
// killed or crashes loses at most the last half second of it.
//
// One journal per running recorder, `take-<id>.wav` in the journal folder, a 16-bit PCM
// WAV file whose header always matches the samples before it, held with an advisory lock
// (flock) for as long as its recorder runs. The window appends to it at each refresh, on
// its own thread; the audio callback never touches it. At start the journals of recorders
// that are gone (their lock is free) are offered back.
//
// A journal that cannot be written is given up without a word: the recording goes on
// without it, and the next Begin tries again.
#pragma once

#include "engine/SampleBuffer.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class CAudioEngine;

class CTakeJournal
{
public:
    // A journal left by a recorder that is gone. It holds the journal's lock while it lives,
    // so that no other recorder starting now offers it too.
    class Leftover
    {
    public:
        Leftover(std::string path, int fd, int channels, int sampleRate, std::int64_t frames,
                 std::time_t recordedAt);
        ~Leftover();
        Leftover(Leftover&& other) noexcept;
        Leftover& operator=(Leftover&& other) noexcept;
        Leftover(const Leftover&) = delete;
        Leftover& operator=(const Leftover&) = delete;

        const std::string& Path() const { return m_path; }
        int Channels() const { return m_channels; }
        int SampleRate() const { return m_sampleRate; }
        std::int64_t Frames() const { return m_frames; }
        double Seconds() const { return double(m_frames) / m_sampleRate; }
        // When the take began: the journal's last write less the take's length.
        std::time_t RecordedAt() const { return m_recordedAt; }

    private:
        friend class CTakeJournal;
        std::string m_path;
        int m_fd;
        int m_channels;
        int m_sampleRate;
        std::int64_t m_frames;
        std::time_t m_recordedAt;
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

    const std::string& Path() const { return m_path; }
    // True from Begin until the take ends or the journal cannot be written.
    bool IsWriting() const { return m_writing; }

    // Starts the journal again, empty, for a take of `channels` at `sampleRate`. False when
    // it cannot be written.
    bool Begin(int channels, int sampleRate);
    // Appends the samples `take` recorded since the last append and puts their count in the
    // header; syncs when the last sync is a while ago. With `takeEnded`, it syncs in any case
    // and stops writing until the next Begin.
    void Append(const SampleBuffer& take, bool takeEnded);
    // The clean end: the journal's file is deleted.
    void Discard();

    // The journals of recorders that are gone, with samples, newest first. Empty ones are
    // deleted; files that are not our WAV journals are left alone.
    std::vector<Leftover> FindLeftovers() const;
    // Yes: the leftover's samples become the engine's take and the leftover becomes this
    // recorder's journal (its own name is gone). False when its samples cannot be read or the
    // engine cannot hold them; the file then stays where it is and the take is unchanged.
    bool Restore(Leftover& leftover, CAudioEngine& engine);
    // No: the leftover is deleted.
    static void Delete(Leftover& leftover);

private:
    bool Open();
    void Close();
    bool WriteHeader(std::int64_t dataBytes);
    void Sync();
    void GiveUp();

    std::string m_folder;
    std::string m_ownPath; // take-<id>.wav
    std::string m_path;    // the journal's file now: the own path, or a restored leftover's
    std::chrono::milliseconds m_syncEvery;
    int m_fd = -1;
    bool m_writing = false;
    int m_channels = 0;
    int m_sampleRate = 0;
    std::int64_t m_appended = 0; // samples in the file
    std::chrono::steady_clock::time_point m_lastSync;
};
