/*
 * Translates the options' decibels, milliseconds and seconds into the magnitude and frame counts
 * that the engine's trigger takes.
 */
#include "app/TakeTrigger.h"

#include "engine/take/SoundLevel.h"

#include <cmath>

bool IsTriggered(const RecorderOptions& options)
{
    return options.startOnSound || options.stopAfterSilence;
}

CAudioEngine::Trigger TakeTrigger(const RecorderOptions& options, std::int32_t sampleRate)
{
    CAudioEngine::Trigger trigger;
    trigger.threshold = MagnitudeAt(options.startThresholdDbfs);
    trigger.startOnSound = options.startOnSound;
    // Widened to 64 bits before multiplying: 50,000 ms at 48000 Hz would already overflow 32 bits.
    trigger.preRollFrames = std::int64_t{options.preRollMs} * sampleRate / 1000;
    trigger.stopAfterQuietFrames =
        options.stopAfterSilence ? std::llround(options.silenceSeconds * sampleRate) : 0;
    return trigger;
}
