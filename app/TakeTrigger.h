// What starts and ends a take besides Record, Stop and Max Seconds, from the recorder's options.
#pragma once

#include "engine/audio/AudioEngine.h"
#include "setup/RecorderOptions.h"

#include <cstdint>

// Whether the options ask for a take that waits for sound or ends after silence; with neither,
// Record records a plain take.
bool IsTriggered(const RecorderOptions& options);
// The trigger of a take at `sampleRate`: -45 dBFS is a magnitude of 184, 300 ms at 44100 Hz
// are 13,230 frames.
CAudioEngine::Trigger TakeTrigger(const RecorderOptions& options, std::int32_t sampleRate);
