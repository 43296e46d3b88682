// CAudioEngine: the recorder's only contact with the audio library.
//
// It holds the recording settings, the library session, the device choice, the take
// slots and at most one open stream (record or playback). Every operation runs on the
// GUI thread. Operations that can fail return false and keep the library's error code,
// whose text GetErrorText gives, or the engine's own reason (LastFailure).
#pragma once

#include "engine/audio/DeviceChoice.h"
#include "engine/audio/InputLevels.h"
#include "engine/audio/StreamCallbacks.h"
#include "engine/audio/StreamSettings.h"
#include "engine/take/SampleBuffer.h"
#include "engine/take/TakeEdit.h"
#include "engine/take/TakeOwner.h"
#include "engine/take/TakeStorage.h"
#include "platform/core/String.h"

#include <portaudio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ServerWatch;

class CAudioEngine : public TakeOwner
{
public:
    // The one slot that recording, playback and the export use.
    static constexpr int kInt16Slot = 1;

    // Who refused the last operation that failed.
    enum class Failure
    {
        // The library, with the code LastError keeps.
        Library,
        // The engine: the take asked for is longer than a WAV file can hold.
        TakeTooLong
    };

    // The longest take, in whole seconds, whose samples a WAV file can hold.
    static std::int32_t LongestTakeSeconds(std::int32_t channels, std::int32_t sampleRate);

    CAudioEngine();
    ~CAudioEngine();
    CAudioEngine(const CAudioEngine&) = delete;
    CAudioEngine& operator=(const CAudioEngine&) = delete;

    void SetFramesPerBuffer(std::uint32_t frames) { m_settings.framesPerBuffer = frames; }
    void SetNumberOfBuffers(std::uint32_t count) { m_settings.numberOfBuffers = count; }
    void SetChannels(std::int32_t channels) { m_settings.channels = channels; }
    void SetMaxSeconds(std::int32_t seconds) { m_maxSeconds = seconds; }
    void SetSampleFormat(PaSampleFormat format) { m_settings.sampleFormat = format; }
    void SetSampleRate(std::int32_t hz) { m_settings.sampleRate = hz; }
    void SetDither(bool on) { m_settings.flags = on ? paNoFlag : paDitherOff; }

    bool OpenSession();
    PaError CloseSession();
    int GetDeviceCount() const;
    CString GetDeviceName(int index) const;
    bool FindInputDevice(const CString& name);
    bool FindOutputDevice(const CString& name);

    bool PrepareRecording(PaStreamCallback* callback);
    // What starts and ends a take besides Record, Stop and its limit.
    struct Trigger
    {
        // A sample of any channel at this magnitude is sound.
        int threshold = 0;
        // Start on sound, the take beginning this many frames before the sound.
        bool startOnSound = false;
        std::int64_t preRollFrames = 0;
        // Stop after silence: the take ends once this many frames in a row were quiet. 0: never.
        std::int64_t stopAfterQuietFrames = 0;
    };
    // Prepares a take recorded by TriggeredRecordCallback, in storage of its own: until sound
    // starts it, the last take stays the current one (Take()), to play and save, and a Stop
    // while it waits leaves that one as it was. Fails as PrepareRecording does.
    bool PrepareTriggeredRecording(const Trigger& trigger);
    bool StartRecording();
    // The record stream runs and its take is not the current one yet: it waits for sound, or
    // sound has started it and FollowTrigger has not seen so.
    bool WaitingForSound() const;
    // Once sound has started a waiting take, it becomes the current take: true, once. A wait
    // that ended without sound gives its storage back. The window calls it at each refresh.
    bool FollowTrigger();
    // A wait for sound that ended by itself, its input device gone or failed, with no take:
    // true, once.
    bool FollowLostWait() { return std::exchange(m_waitLostUntold, false); }
    bool PreparePlayback(PaStreamCallback* callback);
    bool StartPlayback();
    // Makes a take kept elsewhere the current one, as if it had just been recorded with
    // `channels` at `sampleRate`: `fill` writes its `sampleCount` samples into new storage.
    // False, with the last take unchanged, when the take does not fit or `fill` fails.
    bool RestoreTake(std::int32_t channels, std::int32_t sampleRate, std::int64_t sampleCount,
                     const std::function<bool(std::int16_t*)>& fill) override;
    // The edit that Play and SaveWav apply to the take; PrepareRecording and RestoreTake
    // drop it. With none, or one that keeps the whole take and changes none of its samples,
    // both are what they are without edits.
    void SetTakeEdit(const TakeEdit& edit);
    // The edit set, or the whole take unedited.
    const TakeEdit& GetTakeEdit() const;
    // Frames of the edited take.
    std::int64_t KeptFrames() const;
    // The frames [first, end) of the edited take that the next Play plays; first == end, the
    // whole of it. PrepareRecording and RestoreTake reset it.
    void SetPlayRange(std::int64_t first, std::int64_t end);
    bool StopRecording();
    bool StopPlayback();
    bool IsRecording() const;
    bool IsPlaying() const;
    // The frame of the edited take the listener hears now, by the playback stream's own clock
    // against the frames the play callback handed over; 0 before its first call or while
    // nothing plays, else within the range played, its end once all of it was heard.
    std::int64_t PlayedFrame() const;
    // Playing, with the range's last frame handed over, or to be within `seconds`.
    bool PlaybackHandsOverWithin(double seconds) const;
    // The record stream ended by itself before its take was full: the input device went away
    // (a sound server that moved the stream to another source counts), or failed. False
    // after a stop, which closes the stream.
    bool RecordingEndedEarly() const;
    // The same for the playback stream, before it had played the whole range.
    bool PlaybackEndedEarly() const;
    // How far the last play got, in the edited take.
    double PlayedSeconds() const;
    // How long the take that was recorded last is.
    double RecordedSeconds() const;
    // Record calls of the take that followed an input overflow; PrepareRecording resets it.
    int InputOverflows() const;

    // Input monitoring: an input-only stream on the chosen input device, with `channels` at
    // `sampleRate`, whose callback only measures the input (Levels()). False, with the
    // library's error kept, when it cannot be opened or started.
    bool StartMonitoring(std::int32_t channels, std::int32_t sampleRate);
    void StopMonitoring();
    bool IsMonitoring() const { return m_monitorStream != nullptr; }
    // Why the last StartMonitoring failed, in the library's words.
    CString GetMonitorErrorText() const;
    // The monitor stream ended by itself: its device went away (or was taken by the sound
    // server) or failed.
    bool MonitoringEndedEarly() const;
    // The live input: the monitor's, or the waiting take's while it waits for sound.
    const InputLevels& Levels() const { return m_levels; }

    CString GetErrorText() const;
    Failure LastFailure() const { return m_lastFailure; }

    // Writes the take, as the edit gives it, to a 16-bit PCM WAV file at `path`. True only
    // when the whole take reached the file; otherwise GetSaveErrorText says why. A plain file
    // that is replaced stays as it was on failure; one written in place (hard links, a folder
    // we cannot write, a FIFO or a device) holds what reached it.
    bool SaveWav(CString path);
    CString GetSaveErrorText() const { return m_saveError; }

    // Read-only views for the window's neighbours and for tests.
    const SampleBuffer& Take() const override { return *m_take; }
    std::int32_t TakeSampleRate() const { return m_takeSampleRate; }
    PaStreamFlags StreamFlags() const { return m_settings.flags; }
    PaError LastError() const { return m_lastError; }

private:
    bool Fail(PaError error);
    bool Refuse(Failure failure);
    // Refuses the take being prepared with `error` (or the engine's own `failure`), keeping
    // the last one.
    bool KeepLastTake(PaError error, Failure failure = Failure::Library);
    // The frames and samples of the take the settings ask for; false, refused as
    // KeepLastTake does, when no such take can be had.
    bool TakeSize(std::int64_t& frameLimit, std::int64_t& capacity);
    // An empty take of `frameLimit` frames of `channels` in `capacity` samples, with no
    // reason kept for a start to report.
    void ResetTake(SampleBuffer& take, std::int64_t frameLimit, std::int32_t channels,
                   std::int64_t capacity);
    // Makes `storage` the samples of `take` and frees what it held. No callback may run on it
    // meanwhile.
    void AdoptStorage(SampleBuffer& take, TakeStorage storage);
    // Closes the record stream; a take that waited for sound goes with it (SettleTake).
    void CloseRecordStream();
    // A take that sound has started becomes the current one; one that waits on a stream that
    // no longer runs is dropped, with the stream.
    void SettleTake();
    // The settings of the current take again, after one that never started.
    void RestoreTakeSettings();
    // The channels and rate of the current take, which the settings of a take still waiting
    // for sound are not; the settings' before the first take.
    std::int32_t CurrentChannels() const;
    std::int32_t CurrentRate() const;
    bool OpenStream(PaStream*& stream, PaError& openError, const PaStreamParameters* input,
                    const PaStreamParameters* output, PaStreamCallback* callback, void* userData);
    bool StartStream(PaStream* stream, PaError openError);
    bool StopStream(PaStream*& stream);
    // The frames recorded in the take.
    std::int64_t TakeFrames() const;
    // The edit that changes what Play and SaveWav give; null for none.
    const TakeEdit* AppliedEdit() const;
    void ForgetEdit();
    // Hands the play callback the edit and range of the next Play (none for the take as it is).
    void PreparePlayEdit();
    // Frames of the range the play callback plays.
    std::int64_t PlayEnd() const;
    // Whether `stream` ended by itself (a stop closes it; one not started counts as stopped)
    // or runs on a device that has gone.
    bool EndedByItself(PaStream* stream, const std::atomic<bool>& deviceGone) const;

    PaError m_lastError = paNoError;
    Failure m_lastFailure = Failure::Library;
    DeviceChoice m_devices;
    PaStream* m_recordStream = nullptr;
    PaStream* m_playbackStream = nullptr;
    // The devices the open streams were opened on.
    PaDeviceIndex m_recordDevice = paNoDevice;
    PaDeviceIndex m_playbackDevice = paNoDevice;
    StreamSettings m_settings;
    std::int32_t m_maxSeconds = 0;
    // One per library sample format: paFloat32, paInt16, paInt32, paInt8, paUInt8.
    SampleBuffer m_takes[5];
    // The samples of the int16 slot.
    TakeStorage m_takeStorage;
    // The int16 take besides the slot's: a take waiting for sound records into the one that
    // is not current, which becomes current once sound has started it.
    SampleBuffer m_otherTake;
    TakeStorage m_otherStorage;
    // The take the window plays and saves, and the one the record stream writes; the same but
    // while a take waits for sound.
    SampleBuffer* m_take = &m_takes[kInt16Slot];
    SampleBuffer* m_recording = m_take;
    // The record stream's user data while it runs TriggeredRecordCallback (m_triggering).
    TriggeredTake m_triggered;
    PreRoll m_preRoll;
    bool m_triggering = false;
    // A take that sound started became current and FollowTrigger has not said so yet.
    bool m_startUntold = false;
    // A wait whose stream ended by itself was dropped and FollowLostWait has not said so yet.
    bool m_waitLostUntold = false;
    std::int32_t m_recordingSampleRate = 0;
    PaStream* m_monitorStream = nullptr;
    InputLevels m_levels;
    PaError m_monitorError = paNoError;
    // Why the last prepare of each kind opened no stream (paNoError when it did): the next
    // start reports that, not the missing stream.
    PaError m_recordOpenError = paNoError;
    Failure m_recordOpenFailure = Failure::Library;
    PaError m_playbackOpenError = paNoError;
    // The rate the take in the int16 slot was prepared with.
    std::int32_t m_takeSampleRate = 0;
    CString m_saveError;
    std::optional<TakeEdit> m_edit;
    // What GetTakeEdit gives without an edit.
    mutable TakeEdit m_wholeTake;
    // The edit the play callback reads, set only while no callback runs.
    TakeEdit m_playEdit;
    std::int64_t m_playFirst = 0;
    std::int64_t m_playEnd = 0;
    // After the takes: it sets their flag, so it goes first. Null outside a session.
    std::unique_ptr<ServerWatch> m_watch;
};
