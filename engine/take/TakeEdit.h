// TakeEdit: one state of the edits made to a take, applied whenever the take is played,
// drawn or saved; the take itself, and its journal, stay as recorded.
//
// An edit keeps the frames [first, end) of the take, fades the edges that a trim made, and
// scales each channel, less its DC offset, by one gain. Sample i of channel c of the edited
// take is (s - offset[c]) · gain · fade(i), held within full scale and rounded to the
// nearest sample value, ties to even, where fade(i) is the fades' fraction i / fadeIn or
// (kept - 1 - i) / fadeOut (or both), taken as the fraction it is: a result is rounded as
// its exact value would be (ExactSample). With no edit every sample is the take's own, bit
// for bit.
#pragma once

#include <array>
#include <cstdint>

struct TakeEdit
{
    static constexpr int kMaxChannels = 2;

    std::int64_t first = 0;
    std::int64_t end = 0;
    // Frames of the linear fades at the kept start and end; 0 at an edge the take had anyway.
    std::int64_t fadeInFrames = 0;
    std::int64_t fadeOutFrames = 0;
    double gain = 1.0;
    std::array<double, kMaxChannels> offsets{};

    // The whole take of `frames`, unedited.
    static TakeEdit Whole(std::int64_t frames);

    std::int64_t Frames() const { return end - first; }
    // Whether it changes no sample: the edited take is the take's frames [first, end).
    bool ChangesNoSample() const;
    bool operator==(const TakeEdit&) const = default;

    // The gain of the fades at `frame` of the edited take: 1 between them.
    double FadeAt(std::int64_t frame) const;

    // Writes `frames` frames of the edited take, from its frame `from` on, into `out`:
    // `take` holds the take as recorded, interleaved, with `channels` samples a frame. The
    // frames must lie within the edited take. It allocates nothing, so the play callback can
    // use it.
    void Render(const std::int16_t* take, int channels, std::int64_t from, std::int64_t frames,
                std::int16_t* out) const;
};
