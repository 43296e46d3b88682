#include "engine/audio/AudioEngine.h"

#include "engine/audio/DeviceMatch.h"
#include "engine/files/SaveWav.h"
#include "engine/take/WavHeader.h"

#include <string_view>
#include <utility>
#include <vector>

namespace
{
bool TakeFits(std::int64_t frameLimit, std::int64_t capacity)
{
    return frameLimit >= 0 && capacity >= 0 &&
           capacity * std::int64_t{sizeof(std::int16_t)} <= kMaxTakeBytes;
}
} // namespace

CAudioEngine::~CAudioEngine()
{
    // Streams first, so that no callback can run on storage freed below.
    CloseStream(m_recordStream);
    CloseStream(m_playbackStream);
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
    const PaError error = Pa_Initialize();
    return error == paNoError || Fail(error);
}

PaError CAudioEngine::CloseSession()
{
    // The library wants its streams closed before its session ends.
    CloseStream(m_recordStream);
    CloseStream(m_playbackStream);
    return Pa_Terminate();
}

int CAudioEngine::GetDeviceCount() const
{
    const PaDeviceIndex count = Pa_GetDeviceCount();
    return count > 0 ? count : 0;
}

CString CAudioEngine::GetDeviceName(int index) const
{
    if (index >= GetDeviceCount())
        return CString();
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    return info != nullptr ? CString(info->name) : CString();
}

bool CAudioEngine::FindDevice(const CString& name, const PaDeviceInfo*& info,
                              PaDeviceIndex& id) const
{
    std::vector<const char*> names;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex index = 0; index < count; ++index)
    {
        const PaDeviceInfo* candidate = Pa_GetDeviceInfo(index);
        names.push_back(candidate != nullptr ? candidate->name : nullptr);
    }
    const int match =
        MatchDevice(names, std::string_view(static_cast<const char*>(name), name.GetLength()));
    if (match < 0)
        return false;
    info = Pa_GetDeviceInfo(match);
    id = match;
    return true;
}

bool CAudioEngine::FindInputDevice(const CString& name)
{
    return FindDevice(name, m_inputDeviceInfo, m_inputDeviceId);
}

bool CAudioEngine::FindOutputDevice(const CString& name)
{
    return FindDevice(name, m_outputDeviceInfo, m_outputDeviceId);
}

PaDeviceIndex CAudioEngine::InputDeviceFor(int channels) const
{
    if (m_inputDeviceInfo != nullptr)
    {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(m_inputDeviceId);
        if (info != nullptr && info->maxInputChannels >= channels)
            return m_inputDeviceId;
    }
    return Pa_GetDefaultInputDevice();
}

PaDeviceIndex CAudioEngine::OutputDeviceFor(int channels) const
{
    if (m_outputDeviceInfo != nullptr)
    {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(m_outputDeviceId);
        if (info != nullptr && info->maxOutputChannels >= channels)
            return m_outputDeviceId;
    }
    return Pa_GetDefaultOutputDevice();
}

PaStreamParameters CAudioEngine::StreamParameters(PaDeviceIndex device, bool input) const
{
    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = m_channels;
    parameters.sampleFormat = m_sampleFormat;
    // 0 buffers asks for the device's own latency; otherwise the buffers give it. Nobody
    // listens to a recording as it is made, so the record stream takes the high latency,
    // which loses no samples on a busy machine; playback keeps the low one to start promptly.
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (m_numberOfBuffers > 0 && m_sampleRate > 0)
        parameters.suggestedLatency =
            double(m_numberOfBuffers) * m_framesPerBuffer / double(m_sampleRate);
    else if (info != nullptr)
        parameters.suggestedLatency =
            input ? info->defaultHighInputLatency : info->defaultLowOutputLatency;
    return parameters;
}

bool CAudioEngine::OpenStream(PaStream*& stream, PaError& openError,
                              const PaStreamParameters* input, const PaStreamParameters* output,
                              PaStreamCallback* callback)
{
    openError = Pa_OpenStream(&stream, input, output, double(m_sampleRate), m_framesPerBuffer,
                              m_streamFlags, callback, &m_takes[kInt16Slot]);
    if (openError == paNoError)
        return true;
    stream = nullptr;
    return Fail(openError);
}

void CAudioEngine::CloseStream(PaStream*& stream)
{
    if (stream == nullptr)
        return;
    Pa_CloseStream(stream);
    stream = nullptr;
}

bool CAudioEngine::IsActive(PaStream* stream)
{
    return stream != nullptr && Pa_IsStreamActive(stream) == 1;
}

void CAudioEngine::StopFinished(PaStream* stream)
{
    // A stream that ended by itself must be stopped before the library starts it again;
    // the stop also waits for the library's thread, so the counters can be reset after it.
    if (stream != nullptr && Pa_IsStreamStopped(stream) == 0)
        Pa_StopStream(stream);
}

bool CAudioEngine::PrepareRecording(PaStreamCallback* callback)
{
    CloseStream(m_playbackStream);

    SampleBuffer& take = m_takes[kInt16Slot];
    const std::int64_t frameLimit = std::int64_t{m_maxSeconds} * m_sampleRate;
    const std::int64_t capacity = frameLimit * m_channels;
    if (frameLimit < 0 || capacity < 0)
        return KeepLastTake(paInsufficientMemory);
    if (!TakeFits(frameLimit, capacity))
        return KeepLastTake(paNoError, Failure::TakeTooLong);

    // An open stream is used again only once it has finished its take and when its device,
    // channel count and storage fit the new one: the counters must not change under a
    // running callback, a device chosen since it opened is the one the user wants now, and a
    // stream whose device gave out hangs in the library's start (ALSA over PulseAudio).
    const PaDeviceIndex device = InputDeviceFor(m_channels);
    const bool reuseStream = m_recordStream != nullptr && !IsActive(m_recordStream) &&
                             !RecordingEndedEarly() && device == m_recordDevice &&
                             take.channels == m_channels && capacity <= take.capacity;
    if (!reuseStream)
    {
        // The storage is allocated and the stream opened before anything of the last take is
        // given up, so that a take that cannot be had (no memory, or a device that gave out)
        // leaves that one whole. No callback runs before the start.
        TakeStorage storage = TakeStorage::Allocate(static_cast<std::size_t>(capacity));
        if (!storage)
            return KeepLastTake(paInsufficientMemory);
        CloseStream(m_recordStream);
        const PaStreamParameters input = StreamParameters(device, true);
        PaError openError = paNoError;
        if (!OpenStream(m_recordStream, openError, &input, nullptr, callback))
            return KeepLastTake(openError);
        m_recordDevice = device;
        AdoptStorage(std::move(storage));
    }
    StopFinished(m_recordStream);

    m_recordOpenError = paNoError;
    m_recordOpenFailure = Failure::Library;
    m_takeSampleRate = m_sampleRate;
    take.frameLimit = static_cast<std::int32_t>(frameLimit);
    take.channels = m_channels;
    take.capacity = static_cast<std::int32_t>(capacity);
    take.position = 0;
    take.recorded.store(0, std::memory_order_relaxed);
    take.overflows.store(0, std::memory_order_relaxed);
    return true;
}

bool CAudioEngine::KeepLastTake(PaError error, Failure failure)
{
    // The last take stays as it was, to play or save with the channel count and rate it was
    // recorded with, and no stream is left for a start to run.
    CloseStream(m_recordStream);
    if (m_takes[kInt16Slot].channels > 0)
    {
        m_channels = m_takes[kInt16Slot].channels;
        m_sampleRate = m_takeSampleRate;
    }
    m_recordOpenError = error;
    m_recordOpenFailure = failure;
    return failure == Failure::Library ? Fail(error) : Refuse(failure);
}

bool CAudioEngine::PreparePlayback(PaStreamCallback* callback)
{
    CloseStream(m_recordStream);

    // Before the first take the engine has no sample format or rate to play it with: no
    // stream is asked for, and the start finds none.
    m_playbackOpenError = paNoError;
    if (m_sampleFormat == 0 || m_sampleRate <= 0)
        return false;

    SampleBuffer& take = m_takes[kInt16Slot];
    const PaDeviceIndex device = OutputDeviceFor(m_channels);
    if (IsActive(m_playbackStream) || device != m_playbackDevice || take.channels != m_channels)
        CloseStream(m_playbackStream);
    StopFinished(m_playbackStream);

    take.position = 0;
    take.channels = m_channels;
    if (m_playbackStream != nullptr)
        return true;

    m_playbackDevice = device;
    const PaStreamParameters output = StreamParameters(device, false);
    return OpenStream(m_playbackStream, m_playbackOpenError, nullptr, &output, callback);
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
    CloseStream(m_recordStream);
    CloseStream(m_playbackStream);
    AdoptStorage(std::move(storage));
    SampleBuffer& take = m_takes[kInt16Slot];
    take.frameLimit = static_cast<std::int32_t>(sampleCount / channels);
    take.channels = channels;
    take.capacity = static_cast<std::int32_t>(sampleCount);
    take.position = 0;
    take.recorded.store(static_cast<std::int32_t>(sampleCount), std::memory_order_relaxed);
    take.overflows.store(0, std::memory_order_relaxed);
    m_channels = channels;
    m_sampleRate = sampleRate;
    m_sampleFormat = paInt16;
    m_takeSampleRate = sampleRate;
    m_recordOpenError = paNoError;
    m_recordOpenFailure = Failure::Library;
    return true;
}

void CAudioEngine::AdoptStorage(TakeStorage storage)
{
    m_takeStorage = std::move(storage);
    m_takes[kInt16Slot].samples = m_takeStorage.Get();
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
    CloseStream(m_playbackStream);
    if (m_recordStream == nullptr && m_recordOpenFailure != Failure::Library)
        return Refuse(m_recordOpenFailure);
    return StartStream(m_recordStream, m_recordOpenError);
}

bool CAudioEngine::StartPlayback()
{
    CloseStream(m_recordStream);
    return StartStream(m_playbackStream, m_playbackOpenError);
}

bool CAudioEngine::StopStream(PaStream*& stream)
{
    const PaError error = Pa_StopStream(stream);
    if (error != paNoError)
    {
        Pa_AbortStream(stream);
        Pa_CloseStream(stream);
        stream = nullptr;
        return Fail(error);
    }
    Pa_CloseStream(stream);
    stream = nullptr;
    return true;
}

bool CAudioEngine::StopRecording()
{
    return StopStream(m_recordStream);
}

bool CAudioEngine::StopPlayback()
{
    return StopStream(m_playbackStream);
}

bool CAudioEngine::IsRecording() const
{
    return IsActive(m_recordStream);
}

bool CAudioEngine::IsPlaying() const
{
    return IsActive(m_playbackStream);
}

bool CAudioEngine::RecordingEndedEarly() const
{
    // A stream neither running nor stopped ended by itself (a stop closes it, one not yet
    // started counts as stopped); short of a full take, that was the device, not the callback.
    const SampleBuffer& take = m_takes[kInt16Slot];
    return m_recordStream != nullptr && !IsActive(m_recordStream) &&
           Pa_IsStreamStopped(m_recordStream) == 0 &&
           take.recorded.load(std::memory_order_acquire) < take.capacity;
}

double CAudioEngine::RecordedSeconds() const
{
    const SampleBuffer& take = m_takes[kInt16Slot];
    if (take.channels <= 0 || m_sampleRate <= 0)
        return 0;
    return double(take.recorded.load(std::memory_order_acquire)) / take.channels / m_sampleRate;
}

int CAudioEngine::InputOverflows() const
{
    return m_takes[kInt16Slot].overflows.load(std::memory_order_relaxed);
}

CString CAudioEngine::GetErrorText() const
{
    return CString(Pa_GetErrorText(m_lastError));
}

bool CAudioEngine::SaveWav(CString path)
{
    return SaveWavFile(m_takes[kInt16Slot], m_channels, m_sampleRate, path, m_saveError);
}
