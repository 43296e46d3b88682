// CAudioEngine, continued: how far the take or the play has got, and how its stream ended.
// Read from the window's thread while the audio thread runs the stream.
#include "engine/audio/AudioEngine.h"
#include "engine/audio/streams/StreamControl.h"

#include <algorithm>
#include <cmath>

// A stream whose device has gone is over, even while the library still runs it: it may get no
// call again (a server that found no other device leaves it waiting).
bool CAudioEngine::IsRecording() const
{
    return streamcontrol::IsActive(m_recordStream) &&
           !m_recording->deviceGone.load(std::memory_order_relaxed);
}

bool CAudioEngine::IsPlaying() const
{
    return streamcontrol::IsActive(m_playbackStream) &&
           !m_take->deviceGone.load(std::memory_order_relaxed);
}

bool CAudioEngine::EndedByItself(PaStream* stream, const std::atomic<bool>& deviceGone) const
{
    if (stream == nullptr)
        return false;
    if (deviceGone.load(std::memory_order_relaxed))
        return true;
    return !streamcontrol::IsActive(stream) && Pa_IsStreamStopped(stream) == 0;
}

bool CAudioEngine::RecordingEndedEarly() const
{
    // Short of a full take, a stream that ended by itself lost its device: the callback
    // finishes only a full take, or one that silence ended.
    const SampleBuffer& take = *m_recording;
    return EndedByItself(m_recordStream, take.deviceGone) &&
           take.recorded.load(std::memory_order_acquire) < take.capacity &&
           !(m_triggering && m_triggered.endedQuiet.load(std::memory_order_relaxed));
}

bool CAudioEngine::PlaybackEndedEarly() const
{
    const SampleBuffer& take = *m_take;
    return take.channels > 0 && EndedByItself(m_playbackStream, take.deviceGone) &&
           take.played.load(std::memory_order_relaxed) < PlayEnd();
}

std::int32_t CAudioEngine::CurrentChannels() const
{
    return m_take->channels > 0 ? m_take->channels : m_settings.channels;
}

std::int32_t CAudioEngine::CurrentRate() const
{
    return m_take->channels > 0 ? m_takeSampleRate : m_settings.sampleRate;
}

double CAudioEngine::PlayedSeconds() const
{
    const std::int32_t rate = CurrentRate();
    if (rate <= 0)
        return 0;
    const SampleBuffer& take = *m_take;
    return double(take.playFrom + take.played.load(std::memory_order_relaxed)) / rate;
}

double CAudioEngine::RecordedSeconds() const
{
    const SampleBuffer& take = *m_take;
    const std::int32_t rate = CurrentRate();
    if (take.channels <= 0 || rate <= 0)
        return 0;
    return double(take.recorded.load(std::memory_order_acquire)) / take.channels / rate;
}

int CAudioEngine::InputOverflows() const
{
    return m_take->overflows.load(std::memory_order_relaxed);
}

std::int64_t CAudioEngine::PlayedFrame() const
{
    const SampleBuffer& take = *m_take;
    const std::uint64_t mark = take.heardMark.load(std::memory_order_acquire);
    if (!IsPlaying() || take.channels < 1)
        return 0;
    if (mark == SampleBuffer::kNotHeard)
        return take.playFrom;
    const auto first = static_cast<std::int64_t>(mark >> 32);
    const double heardAt = take.heardOrigin + double(mark & 0xFFFFFFFFu) * 1e-5;
    // Never past the buffer handed over last: a device that has not started yet (a sound
    // server still filling its buffer) hears nothing, whatever its clock says.
    const double ahead =
        std::min((streamcontrol::Time(m_playbackStream) - heardAt) * take.sampleRate,
                 double(std::max<std::uint32_t>(m_settings.framesPerBuffer, 1)));
    return take.playFrom + std::clamp(first + static_cast<std::int64_t>(std::floor(ahead)),
                                      std::int64_t{0}, PlayEnd());
}

bool CAudioEngine::PlaybackHandsOverWithin(double seconds) const
{
    const SampleBuffer& take = *m_take;
    const std::uint64_t mark = take.heardMark.load(std::memory_order_acquire);
    if (!IsPlaying() || mark == SampleBuffer::kNotHeard || take.channels < 1)
        return false;
    // The mark names the first frame of the buffer handed over last.
    const auto first = static_cast<std::int64_t>(mark >> 32);
    const std::int64_t left =
        PlayEnd() - first - std::max<std::uint32_t>(m_settings.framesPerBuffer, 1);
    return double(left) <= seconds * take.sampleRate;
}
