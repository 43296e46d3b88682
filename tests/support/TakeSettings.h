// The settings the recorder window gives the engine before every take, for tests and
// benchmarks over the fake library and the real one alike.
#pragma once

#include "engine/audio/AudioEngine.h"
#include "engine/audio/TakeFormat.h"

namespace fixtures
{
inline void SetUpTake(CAudioEngine& engine, int channels, int seconds)
{
    engine.SetFramesPerBuffer(takeformat::kFramesPerBuffer);
    engine.SetChannels(channels);
    engine.SetNumberOfBuffers(takeformat::kNumberOfBuffers);
    engine.SetMaxSeconds(seconds);
    engine.SetSampleFormat(takeformat::kSampleFormat);
    engine.SetSampleRate(takeformat::kSampleRate);
}
} // namespace fixtures
