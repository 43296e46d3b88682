#include "engine/audio/AudioEngine.h"

#include "engine/audio/LibrarySetup.h"
#include "engine/audio/streams/ServerWatch.h"
#include "engine/audio/streams/StreamControl.h"
#include "engine/files/SaveWav.h"
#include "engine/take/WavHeader.h"

#include <utility>

namespace
{
bool TakeFits(std::int64_t frameLimit, std::int64_t capacity)
{
    return frameLimit >= 0 && capacity >= 0 &&
           capacity * std::int64_t{sizeof(std::int16_t)} <= kMaxTakeBytes;
}
} // namespace

CAudioEngine::CAudioEngine() = default;

CAudioEngine::~CAudioEngine()
{
    // The watch, which sets the take's flag, and the streams first, so that nothing runs on
    // storage freed below.
    m_watch.reset();
    streamcontrol::Close(m_monitorStream);
    streamcontrol::Close(m_recordStream);
    streamcontrol::Close(m_playbackStream);
    Pa_Terminate();
}

std::int32_t CAudioEngine::LongestTakeSeconds(std::int32_t channels, std::int32_t sampleRate)
{
    if (channels < 1 || sampleRate < 1)
        return 0;
    const std::int64_t bytesPerSecond = std::int64_t{sizeof(std::int16_t)} * channels * sampleRate;
    return static_cast<std::int32_t>(kMaxTakeBytes / bytesPerSecond);
}

bool CAudioEngine::Fail(PaError error)
{
    m_lastError = error;
    m_lastFailure = Failure::Library;
    return false;
}

// The library's last error stays as it was: it is not the reason.
bool CAudioEngine::Refuse(Failure failure)
{
    m_lastFailure = failure;
    return false;
}

bool CAudioEngine::OpenSession()
{
    PrepareLibraries();
    const PaError error = Pa_Initialize();
    if (error != paNoError)
        return Fail(error);
    m_watch = std::make_unique<ServerWatch>();
    return true;
}

PaError CAudioEngine::CloseSession()
{
    // The library wants its streams closed before its session ends.
    m_watch.reset();
    streamcontrol::Close(m_monitorStream);
    CloseRecordStream();
    streamcontrol::Close(m_playbackStream);
    return Pa_Terminate();
}

int CAudioEngine::GetDeviceCount() const
{
    return DeviceChoice::GetDeviceCount();
}

CString CAudioEngine::GetDeviceName(int index) const
{
    return DeviceChoice::GetDeviceName(index);
}

bool CAudioEngine::FindInputDevice(const CString& name)
{
    return m_devices.FindInputDevice(name);
}

bool CAudioEngine::FindOutputDevice(const CString& name)
{
    return m_devices.FindOutputDevice(name);
}

bool CAudioEngine::OpenStream(PaStream*& stream, PaError& openError,
                              const PaStreamParameters* input, const PaStreamParameters* output,
                              PaStreamCallback* callback, void* userData)
{
    openError = streamcontrol::Open(stream, m_settings, input, output, callback, userData);
    return openError == paNoError || Fail(openError);
}

bool CAudioEngine::TakeSize(std::int64_t& frameLimit, std::int64_t& capacity)
{
    frameLimit = std::int64_t{m_maxSeconds} * m_settings.sampleRate;
    capacity = frameLimit * m_settings.channels;
    if (frameLimit < 0 || capacity < 0)
        return KeepLastTake(paInsufficientMemory);
    if (!TakeFits(frameLimit, capacity))
        return KeepLastTake(paNoError, Failure::TakeTooLong);
    return true;
}

bool CAudioEngine::PrepareRecording(PaStreamCallback* callback)
{
    StopMonitoring();
    streamcontrol::Close(m_playbackStream);
    if (m_watch)
        m_watch->Forget();
    // A stream that records into the other take is not this one's.
    if (m_triggering)
        CloseRecordStream();

    SampleBuffer& take = *m_take;
    std::int64_t frameLimit = 0;
    std::int64_t capacity = 0;
    if (!TakeSize(frameLimit, capacity))
        return false;

    // An open stream is used again only once it has finished its take and when its device,
    // channel count and storage fit the new one: the counters must not change under a
    // running callback, a device chosen since it opened is the one the user wants now, and a
    // stream whose device gave out hangs in the library's start (ALSA over PulseAudio).
    const PaDeviceIndex device = m_devices.InputDeviceFor(m_settings.channels);
    const bool reuseStream = m_recordStream != nullptr &&
                             !streamcontrol::IsActive(m_recordStream) && !RecordingEndedEarly() &&
                             device == m_recordDevice && take.channels == m_settings.channels &&
                             capacity <= take.capacity;
    if (!reuseStream)
    {
        // The storage is allocated and the stream opened before anything of the last take is
        // given up, so that a take that cannot be had (no memory, or a device that gave out)
        // leaves that one whole. No callback runs before the start.
        TakeStorage storage = TakeStorage::Allocate(static_cast<std::size_t>(capacity));
        if (!storage)
            return KeepLastTake(paInsufficientMemory);
        streamcontrol::Close(m_recordStream);
        const PaStreamParameters input = m_settings.Parameters(device, true);
        PaError openError = paNoError;
        if (!OpenStream(m_recordStream, openError, &input, nullptr, callback, &take))
            return KeepLastTake(openError);
        m_recordDevice = device;
        AdoptStorage(take, std::move(storage));
    }
    streamcontrol::StopFinished(m_recordStream);

    ForgetEdit();
    m_takeSampleRate = m_settings.sampleRate;
    ResetTake(take, frameLimit, m_settings.channels, capacity);
    return true;
}

void CAudioEngine::ResetTake(SampleBuffer& take, std::int64_t frameLimit, std::int32_t channels,
                             std::int64_t capacity)
{
    take.frameLimit = static_cast<std::int32_t>(frameLimit);
    take.channels = channels;
    take.capacity = static_cast<std::int32_t>(capacity);
    take.position = 0;
    take.recorded.store(0, std::memory_order_relaxed);
    take.overflows.store(0, std::memory_order_relaxed);
    take.deviceGone.store(false, std::memory_order_relaxed);
    m_recordOpenError = paNoError;
    m_recordOpenFailure = Failure::Library;
}

bool CAudioEngine::KeepLastTake(PaError error, Failure failure)
{
    // The last take stays as it was, to play or save with the channel count and rate it was
    // recorded with, and no stream is left for a start to run.
    CloseRecordStream();
    RestoreTakeSettings();
    m_recordOpenError = error;
    m_recordOpenFailure = failure;
    return failure == Failure::Library ? Fail(error) : Refuse(failure);
}

void CAudioEngine::RestoreTakeSettings()
{
    if (m_take->channels > 0)
    {
        m_settings.channels = m_take->channels;
        m_settings.sampleRate = m_takeSampleRate;
    }
}

bool CAudioEngine::PreparePlayback(PaStreamCallback* callback)
{
    StopMonitoring();
    CloseRecordStream();
    if (m_watch)
        m_watch->Forget();

    // Before the first take the engine has no sample format or rate to play it with: no
    // stream is asked for, and the start finds none.
    m_playbackOpenError = paNoError;
    if (m_settings.sampleFormat == 0 || m_settings.sampleRate <= 0)
        return false;

    SampleBuffer& take = *m_take;
    const PaDeviceIndex device = m_devices.OutputDeviceFor(m_settings.channels);
    // A stream whose device gave out is not played again: its device may not take it.
    if (streamcontrol::IsActive(m_playbackStream) || PlaybackEndedEarly() ||
        device != m_playbackDevice || take.channels != m_settings.channels)
        streamcontrol::Close(m_playbackStream);
    streamcontrol::StopFinished(m_playbackStream);

    take.position = 0;
    take.channels = m_settings.channels;
    take.sampleRate = m_settings.sampleRate;
    take.heardMark.store(SampleBuffer::kNotHeard, std::memory_order_relaxed);
    take.trailFrames = -1;
    take.trailHanded = 0;
    take.played.store(0, std::memory_order_relaxed);
    take.deviceGone.store(false, std::memory_order_relaxed);
    PreparePlayEdit();
    if (m_playbackStream == nullptr)
    {
        m_playbackDevice = device;
        const PaStreamParameters output = m_settings.Parameters(device, false);
        if (!OpenStream(m_playbackStream, m_playbackOpenError, nullptr, &output, callback, &take))
            return false;
    }
    const PaStreamInfo* info = Pa_GetStreamInfo(m_playbackStream);
    take.outputLatency = info != nullptr ? info->outputLatency : 0;
    return true;
}

bool CAudioEngine::RestoreTake(std::int32_t channels, std::int32_t sampleRate,
                               std::int64_t sampleCount,
                               const std::function<bool(std::int16_t*)>& fill)
{
    if (channels < 1 || sampleCount < 0 || sampleCount % channels != 0 ||
        !TakeFits(sampleCount / channels, sampleCount))
        return Fail(paInsufficientMemory);
    TakeStorage storage = TakeStorage::Allocate(static_cast<std::size_t>(sampleCount));
    if (!storage)
        return Fail(paInsufficientMemory);
    if (!fill(storage.Get()))
        return false;

    // No callback may run on the storage that goes.
    CloseRecordStream();
    streamcontrol::Close(m_playbackStream);
    SampleBuffer& take = *m_take;
    AdoptStorage(take, std::move(storage));
    ForgetEdit();
    ResetTake(take, sampleCount / channels, channels, sampleCount);
    take.recorded.store(static_cast<std::int32_t>(sampleCount), std::memory_order_relaxed);
    m_settings.channels = channels;
    m_settings.sampleRate = sampleRate;
    m_settings.sampleFormat = paInt16;
    m_takeSampleRate = sampleRate;
    return true;
}

void CAudioEngine::AdoptStorage(SampleBuffer& take, TakeStorage storage)
{
    TakeStorage& owner = &take == &m_otherTake ? m_otherStorage : m_takeStorage;
    owner = std::move(storage);
    take.samples = owner.Get();
}

bool CAudioEngine::StartStream(PaStream* stream, PaError openError)
{
    // A prepare that opened no stream keeps its own reason, not the missing stream's.
    if (stream == nullptr && openError != paNoError)
        return Fail(openError);
    const PaError error = Pa_StartStream(stream);
    return error == paNoError || Fail(error);
}

bool CAudioEngine::StartRecording()
{
    streamcontrol::Close(m_playbackStream);
    if (m_recordStream == nullptr && m_recordOpenFailure != Failure::Library)
        return Refuse(m_recordOpenFailure);
    if (!StartStream(m_recordStream, m_recordOpenError))
        return false;
    // The server knows the stream once it runs.
    if (m_watch)
        m_watch->Follow(ServerWatch::Direction::Capture, m_recording->deviceGone);
    // A take that does not wait for sound is the current one from its start.
    SettleTake();
    return true;
}

bool CAudioEngine::StartPlayback()
{
    CloseRecordStream();
    if (!StartStream(m_playbackStream, m_playbackOpenError))
        return false;
    if (m_watch)
        m_watch->Follow(ServerWatch::Direction::Playback, m_take->deviceGone);
    return true;
}

bool CAudioEngine::StopStream(PaStream*& stream)
{
    const PaError error = streamcontrol::Stop(stream);
    return error == paNoError || Fail(error);
}

bool CAudioEngine::StopRecording()
{
    if (m_watch)
        m_watch->Forget();
    const bool stopped = StopStream(m_recordStream);
    // A take still waiting for sound is no take.
    CloseRecordStream();
    return stopped;
}

bool CAudioEngine::StopPlayback()
{
    if (m_watch)
        m_watch->Forget();
    return StopStream(m_playbackStream);
}

CString CAudioEngine::GetErrorText() const
{
    return CString(Pa_GetErrorText(m_lastError));
}

bool CAudioEngine::SaveWav(CString path)
{
    const SampleBuffer& take = *m_take;
    if (const TakeEdit* edit = AppliedEdit())
        return SaveWavFile(take, *edit, CurrentChannels(), CurrentRate(), path, m_saveError);
    return SaveWavFile(take, CurrentChannels(), CurrentRate(), path, m_saveError);
}
