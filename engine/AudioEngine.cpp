#include "engine/AudioEngine.h"

#include <new>

namespace
{
// The largest take whose samples still fit in a WAV file's 32-bit lengths beside the header.
constexpr std::int64_t kMaxTakeBytes = (std::int64_t{1} << 32) - 44;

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
    for (SampleBuffer& take : m_takes)
        delete[] take.samples;
}

bool CAudioEngine::Fail(PaError error)
{
    m_lastError = error;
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
    bool found = false;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    // No early exit: of several devices with the name, the last one wins.
    for (PaDeviceIndex index = 0; index < count; ++index)
    {
        const PaDeviceInfo* candidate = Pa_GetDeviceInfo(index);
        if (candidate != nullptr && CString(candidate->name) == name)
        {
            info = candidate;
            id = index;
            found = true;
        }
    }
    return found;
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
    // 0 buffers asks for the device's own low latency; otherwise the buffers give it.
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (m_numberOfBuffers > 0 && m_sampleRate > 0)
        parameters.suggestedLatency =
            double(m_numberOfBuffers) * m_framesPerBuffer / double(m_sampleRate);
    else if (info != nullptr)
        parameters.suggestedLatency =
            input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
    return parameters;
}

bool CAudioEngine::OpenStream(PaStream*& stream, const PaStreamParameters* input,
                              const PaStreamParameters* output, PaStreamCallback* callback)
{
    const PaError error =
        Pa_OpenStream(&stream, input, output, double(m_sampleRate), m_framesPerBuffer,
                      m_streamFlags, callback, &m_takes[kInt16Slot]);
    if (error == paNoError)
        return true;
    stream = nullptr;
    return Fail(error);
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
    if (!TakeFits(frameLimit, capacity))
    {
        // The last take stays as it was, to play or save with the channel count it was
        // recorded with, and no stream is left for a start to run.
        CloseStream(m_recordStream);
        if (take.channels > 0)
            m_channels = take.channels;
        m_takeRefused = true;
        return Fail(paInsufficientMemory);
    }
    m_takeRefused = false;

    // An open stream is used again only once it has finished and when its channel count and
    // storage fit the new take: the counters must not change under a running callback.
    if (IsActive(m_recordStream) || take.channels != m_channels || capacity > take.capacity)
        CloseStream(m_recordStream);
    StopFinished(m_recordStream);

    take.frameLimit = static_cast<std::int32_t>(frameLimit);
    take.channels = m_channels;
    take.capacity = static_cast<std::int32_t>(capacity);
    take.position = 0;
    take.recorded.store(0, std::memory_order_relaxed);
    if (m_recordStream != nullptr)
        return true;

    delete[] take.samples;
    // Uncleared, so that a long limit costs only the pages a recording actually fills.
    take.samples = new (std::nothrow) std::int16_t[static_cast<std::size_t>(capacity)];
    if (take.samples == nullptr)
    {
        take.frameLimit = 0;
        take.capacity = 0;
        m_takeRefused = true;
        return Fail(paInsufficientMemory);
    }

    const PaStreamParameters input = StreamParameters(InputDeviceFor(m_channels), true);
    return OpenStream(m_recordStream, &input, nullptr, callback);
}

bool CAudioEngine::PreparePlayback(PaStreamCallback* callback)
{
    CloseStream(m_recordStream);

    SampleBuffer& take = m_takes[kInt16Slot];
    if (IsActive(m_playbackStream) || take.channels != m_channels)
        CloseStream(m_playbackStream);
    StopFinished(m_playbackStream);

    take.position = 0;
    take.channels = m_channels;
    if (m_playbackStream != nullptr)
        return true;

    const PaStreamParameters output = StreamParameters(OutputDeviceFor(m_channels), false);
    return OpenStream(m_playbackStream, nullptr, &output, callback);
}

bool CAudioEngine::RestoreTake(std::int32_t channels, std::int32_t sampleRate,
                               std::int64_t sampleCount,
                               const std::function<bool(std::int16_t*)>& fill)
{
    if (channels < 1 || sampleCount < 0 || sampleCount % channels != 0 ||
        !TakeFits(sampleCount / channels, sampleCount))
        return Fail(paInsufficientMemory);
    auto* samples = new (std::nothrow) std::int16_t[static_cast<std::size_t>(sampleCount)];
    if (samples == nullptr)
        return Fail(paInsufficientMemory);
    if (!fill(samples))
    {
        delete[] samples;
        return false;
    }

    // No callback may run on the storage that goes.
    CloseStream(m_recordStream);
    CloseStream(m_playbackStream);
    SampleBuffer& take = m_takes[kInt16Slot];
    delete[] take.samples;
    take.samples = samples;
    take.frameLimit = static_cast<std::int32_t>(sampleCount / channels);
    take.channels = channels;
    take.capacity = static_cast<std::int32_t>(sampleCount);
    take.position = 0;
    take.recorded.store(static_cast<std::int32_t>(sampleCount), std::memory_order_relaxed);
    m_channels = channels;
    m_sampleRate = sampleRate;
    m_sampleFormat = paInt16;
    m_takeRefused = false;
    return true;
}

bool CAudioEngine::StartStream(PaStream* stream)
{
    const PaError error = Pa_StartStream(stream);
    return error == paNoError || Fail(error);
}

bool CAudioEngine::StartRecording()
{
    CloseStream(m_playbackStream);
    // A refused take keeps its own reason: there is no stream to start.
    if (m_takeRefused)
        return false;
    return StartStream(m_recordStream);
}

bool CAudioEngine::StartPlayback()
{
    CloseStream(m_recordStream);
    return StartStream(m_playbackStream);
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

CString CAudioEngine::GetErrorText() const
{
    return CString(Pa_GetErrorText(m_lastError));
}
