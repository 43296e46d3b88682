// The settings the recorder window gives the engine before every take, for tests and
// benchmarks over the fake library and the real one alike.
#pragma once

#include "engine/AudioEngine.h"

namespace fixtures
{
inline void SetUpTake(CAudioEngine& engine, int channels, int seconds)
{
    engine.SetFramesPerBuffer(1024);
    engine.SetChannels(channels);
    engine.SetNumberOfBuffers(0);
    engine.SetMaxSeconds(seconds);
    engine.SetSampleFormat(paInt16);
    engine.SetSampleRate(44100);
}
} // namespace fixtures
