// The record and play callbacks of the take, in the audio library's callback form.
//
// Both run on the audio library's own high-priority thread, one call at a time per
// stream, with the take (SampleBuffer) as user data. They must not allocate, lock, wait
// or call into the system: they only copy or clear samples and update counters. They
// return paContinue (0) to be called again and paComplete (1) when the take is finished.
#pragma once

#include "engine/take/PreRoll.h"
#include "engine/take/SampleBuffer.h"

#include <portaudio.h>

#include <atomic>

int RecordCallback(const void* input, void* output, unsigned long frames,
                   const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                   void* userData);

int PlayCallback(const void* input, void* output, unsigned long frames,
                 const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                 void* userData);

// The user data of WaitForSoundCallback: the take it turns into, the pre-roll it keeps
// meanwhile, and the threshold a sample must reach to start the take.
struct WaitingTake
{
    SampleBuffer* take = nullptr;
    PreRoll* preRoll = nullptr;
    int threshold = 0;
    // Set once sound has started the take, after the take's first samples are published.
    // Read across threads.
    std::atomic<bool> started = false;
};

// Records into the pre-roll until a sample of any channel reaches the threshold, then turns
// into RecordCallback by itself, within the same call: the take begins the pre-roll's frames
// before that sample, or at the stream's first frame when fewer have come, and holds at most
// its frame limit from there.
int WaitForSoundCallback(const void* input, void* output, unsigned long frames,
                         const PaStreamCallbackTimeInfo* timeInfo,
                         PaStreamCallbackFlags statusFlags, void* userData);
