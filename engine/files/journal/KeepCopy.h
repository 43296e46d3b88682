// The copy of a kept take: the leftover's samples into the take's new storage and into a fresh
// journal, in pieces, so that it can report how far it is and stop between two of them.
#pragma once

#include "engine/files/journal/Internal.h"

#include <atomic>
#include <cstdint>

namespace journalfiles
{
struct KeepCopy
{
    int readError = 0;  // errno of the read that failed; 0 when all were read
    int writeError = 0; // errno of the fresh journal's write or sync that failed
    bool cancelled = false;
};

// Reads the `samples` after the header of journal `from` into `into` and writes each piece to
// journal `to`, when it is a descriptor, at the same place, until a write fails; once all are
// in, `to` is synced, its header still counting none. `copied` counts the samples read; the
// copy stops before the next piece once `cancel` is set.
KeepCopy CopyKeptSamples(int from, int to, std::int64_t samples, std::int16_t* into,
                         std::atomic<std::int64_t>& copied, const std::atomic<bool>& cancel);
} // namespace journalfiles
