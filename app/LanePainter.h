// CLanePainter: draws the take view's lanes, one a channel, of the take as edited: its kept
// frames, less each channel's offset, by the gain and the fades, as play and save give
// them. A lane shows the min/max band with its RMS, the zero line and -6 dBFS guides,
// clipping marked at the rail it hit, and the selected frames shaded behind the band.
#pragma once

#include "engine/take/SampleBuffer.h"
#include "engine/take/TakeEdit.h"
#include "engine/take/TakeSummary.h"

#include <cstdint>

class CDC;

class CLanePainter
{
public:
    struct Frames
    {
        std::int64_t first = 0;
        std::int64_t end = 0;
    };

    // The lanes span `span` frames of the edited take (the take's limit while it records);
    // `selected` is shaded, none when empty. `decibels`: the lanes' scale is -60 to 0 dBFS
    // from the zero line to the edge, else linear.
    CLanePainter(const CTakeSummary& summary, const SampleBuffer& take, const TakeEdit& edit,
                 std::int64_t span, Frames selected, bool decibels);

    void DrawLane(CDC& dc, int channel, int left, int top, int width, int height) const;

    // The edited take's peak magnitude in `channel` (0 to 32768), as the lanes draw it.
    int Peak(int channel) const;

    // The column of `width` at which frame `frame` of the edited take stands.
    int Column(std::int64_t frame, int width) const;

private:
    // How far from the zero line a magnitude (0 to 32768) stands on the lane's scale, for a
    // lane whose half is `half` pixels high.
    int Offset(double magnitude, double half) const;
    struct Halves
    {
        int middle;
        int up;
        int down;
    };
    static Halves LaneHalves(int top, int height);
    void DrawGuides(CDC& dc, int left, int top, int width, int height) const;
    // The band of frames [first, end) of the edited take, and its RMS; false when nothing
    // of them is known yet.
    bool EditedBand(int channel, std::int64_t first, std::int64_t end, bool fine,
                    CTakeSummary::Band& band, double& rms) const;
    // The least and the most that the fades scale frames [first, end) of the edited take by.
    void FadeRange(std::int64_t first, std::int64_t end, double& least, double& most) const;
    double FadeAt(std::int64_t frame) const;

    const CTakeSummary& m_summary;
    const SampleBuffer& m_take;
    const TakeEdit& m_edit;
    std::int64_t m_span;
    Frames m_selected;
    bool m_decibels;
};
