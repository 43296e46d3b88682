// The edits a user makes to a take, each a new TakeEdit made from the current one: trims,
// fades at the edges a trim made, and normalising. Frames are those of the take as recorded
// unless said otherwise; `takeFrames` is its length.
#pragma once

#include "engine/take/SoundLevel.h"
#include "engine/take/TakeEdit.h"
#include "engine/take/TakeSummary.h"

#include <cstdint>
#include <optional>

// The frames of a trim's fades: each is given only to an edge that the trim made.
struct EdgeFades
{
    std::int64_t inFrames = 0;
    std::int64_t outFrames = 0;
};

struct SilenceTrim
{
    // A frame is sound when a sample of any channel reaches it in magnitude (-32768
    // counting as 32768).
    int threshold = 0;
    std::int64_t headPadFrames = 0;
    std::int64_t tailPadFrames = 0;
    EdgeFades fades;
};

// The first and one past the last frame of sound within [first, end) of `take`. The
// summary must have folded those frames; it finds the blocks, and only the blocks at the
// edges are read from the take's own samples. Nothing when no frame there is sound.
struct FrameSpan
{
    std::int64_t first = 0;
    std::int64_t end = 0;
};
std::optional<FrameSpan> FindSound(const CTakeSummary& summary, const std::int16_t* take,
                                   std::int64_t first, std::int64_t end, int threshold);

// Keeps the frames [selectionFirst, selectionEnd) of the edited take.
TakeEdit TrimToSelection(const TakeEdit& edit, std::int64_t selectionFirst,
                         std::int64_t selectionEnd, std::int64_t takeFrames,
                         const EdgeFades& fades);
// Cuts the kept frames' head up to the first frame of sound less the head pad, and their
// tail after the last plus the tail pad; the pads never reach past what is kept. Nothing
// when no kept frame is sound.
std::optional<TakeEdit> TrimSilence(const TakeEdit& edit, const CTakeSummary& summary,
                                    const std::int16_t* take, std::int64_t takeFrames,
                                    const SilenceTrim& trim);
// Removes each channel's DC offset over the kept frames and scales every channel by the one
// gain that brings their peak to `targetDbfs`. Nothing when the kept frames are silent once
// their offsets are removed.
std::optional<TakeEdit> Normalise(const TakeEdit& edit, const std::int16_t* take, int channels,
                                  double targetDbfs);
