// The record and play callbacks of the take, in the audio library's callback form.
//
// Both run on the audio library's own high-priority thread, one call at a time per
// stream, with the take (SampleBuffer) as user data. They must not allocate, lock, wait
// or call into the system: they only copy, scale or clear samples and update counters. They
// return paContinue (0) to be called again, paComplete (1) when the take is finished and
// paAbort (2) when its device has gone (SampleBuffer::deviceGone).
#pragma once

#include "engine/audio/InputLevels.h"
#include "engine/take/PreRoll.h"
#include "engine/take/SampleBuffer.h"
#include "engine/take/SoundLevel.h"

#include <portaudio.h>

#include <atomic>

int RecordCallback(const void* input, void* output, unsigned long frames,
                   const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                   void* userData);

// Plays the take as recorded, or, with SampleBuffer::edit, the range of the edited take that
// the buffer names, rendered straight into the library's buffer.
int PlayCallback(const void* input, void* output, unsigned long frames,
                 const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                 void* userData);

// The user data of TriggeredRecordCallback: the take it records, and what starts and ends
// it besides Stop and the take's limit.
struct TriggeredTake
{
    SampleBuffer* take = nullptr;
    // A sample of any channel at this magnitude is sound.
    int threshold = 0;
    // Start on sound: the latest frames heard while waiting. Null: the take starts at once.
    PreRoll* preRoll = nullptr;
    // Stop after silence: the take ends once this many frames in a row were quiet, those
    // kept. 0: it does not.
    std::int64_t stopAfterQuietFrames = 0;
    QuietRun quiet;
    // Set once sound has started the take, after the take's first samples are published;
    // true from the start without a pre-roll. Read across threads.
    std::atomic<bool> started = false;
    // Set when the quiet run ended the take, before the callback says so; relaxed, read once
    // the stream has ended.
    std::atomic<bool> endedQuiet = false;
    // While waiting, the input is measured here for the meter; null: it is not.
    InputLevels* levels = nullptr;
};

// Records as RecordCallback does, as the take's options ask. With a pre-roll it waits, keeping
// the latest frames in it, until a sample of any channel reaches the threshold, and turns into
// the take by itself within the same call: the take begins the pre-roll's frames before that
// sample, or at the stream's first frame when fewer have come, and holds at most its frame
// limit from there. With stop after silence it ends the take, complete, at the frame where the
// quiet run since the last sound reaches its length.
int TriggeredRecordCallback(const void* input, void* output, unsigned long frames,
                            const PaStreamCallbackTimeInfo* timeInfo,
                            PaStreamCallbackFlags statusFlags, void* userData);
