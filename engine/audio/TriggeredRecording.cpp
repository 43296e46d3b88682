// CAudioEngine, continued: a take that starts on sound or ends after silence. It records into
// the int16 take that is not current, so that the last take stays whole, to play and save,
// until sound starts the new one.
#include "engine/audio/AudioEngine.h"
#include "engine/audio/streams/ServerWatch.h"
#include "engine/audio/streams/StreamControl.h"

#include <utility>

bool CAudioEngine::PrepareTriggeredRecording(const Trigger& trigger)
{
    StopMonitoring();
    streamcontrol::Close(m_playbackStream);
    if (m_watch)
        m_watch->Forget();
    std::int64_t frameLimit = 0;
    std::int64_t capacity = 0;
    if (!TakeSize(frameLimit, capacity))
        return false;

    // Always a new stream: its user data is not a plain take's. The storage and the pre-roll
    // are had before it opens; no callback runs on the take that is not current.
    CloseRecordStream();
    SampleBuffer& take = m_take == &m_otherTake ? m_takes[kInt16Slot] : m_otherTake;
    TakeStorage storage = TakeStorage::Allocate(static_cast<std::size_t>(capacity));
    if (!storage ||
        (trigger.startOnSound && !m_preRoll.Allocate(trigger.preRollFrames, m_settings.channels)))
        return KeepLastTake(paInsufficientMemory);
    AdoptStorage(take, std::move(storage));
    ResetTake(take, frameLimit, m_settings.channels, capacity);
    m_triggered.take = &take;
    m_triggered.threshold = trigger.threshold;
    m_triggered.preRoll = trigger.startOnSound ? &m_preRoll : nullptr;
    m_triggered.stopAfterQuietFrames = trigger.stopAfterQuietFrames;
    m_triggered.quiet = QuietRun{};
    m_triggered.started.store(false, std::memory_order_relaxed);
    m_triggered.endedQuiet.store(false, std::memory_order_relaxed);
    m_triggered.levels = &m_levels;
    m_levels.Reset(m_settings.channels, m_settings.sampleRate);

    const PaDeviceIndex device = m_devices.InputDeviceFor(m_settings.channels);
    const PaStreamParameters input = m_settings.Parameters(device, true);
    PaError openError = paNoError;
    if (!OpenStream(m_recordStream, openError, &input, nullptr, TriggeredRecordCallback,
                    &m_triggered))
    {
        AdoptStorage(take, TakeStorage{});
        take.channels = 0;
        return KeepLastTake(openError);
    }
    // Without a pre-roll the take starts at once: it is the current one from its start.
    m_triggered.started.store(!trigger.startOnSound, std::memory_order_relaxed);
    m_recording = &take;
    m_triggering = true;
    m_recordDevice = device;
    m_recordingSampleRate = m_settings.sampleRate;
    return true;
}

bool CAudioEngine::WaitingForSound() const
{
    return m_recording != m_take && IsRecording();
}

bool CAudioEngine::FollowTrigger()
{
    SettleTake();
    return std::exchange(m_startUntold, false);
}

void CAudioEngine::SettleTake()
{
    if (m_recording == m_take)
        return;
    SampleBuffer* unused = nullptr;
    if (m_triggered.started.load(std::memory_order_acquire))
    {
        // The last take is given up. A playback stream was opened on it: it goes too.
        streamcontrol::Close(m_playbackStream);
        unused = m_take;
        m_take = m_recording;
        m_takeSampleRate = m_recordingSampleRate;
        ForgetEdit();
        m_startUntold = true;
    }
    else if (IsRecording())
    {
        return;
    }
    else
    {
        // The wait ended without sound: the stream goes, so that nothing starts it on the
        // storage freed below, and the last take's settings come back. A stream still open
        // here ended by itself.
        m_waitLostUntold = m_recordStream != nullptr;
        streamcontrol::Close(m_recordStream);
        m_triggering = false;
        unused = m_recording;
        m_recording = m_take;
        RestoreTakeSettings();
    }
    AdoptStorage(*unused, TakeStorage{});
    unused->channels = 0;
    unused->capacity = 0;
    unused->recorded.store(0, std::memory_order_relaxed);
}

void CAudioEngine::CloseRecordStream()
{
    // A wait whose stream has ended by itself is dropped as lost before the close.
    SettleTake();
    streamcontrol::Close(m_recordStream);
    SettleTake();
    m_triggering = false;
}
