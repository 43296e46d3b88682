// How far the vectorised kernels of ScaledCopy may be off the exact edited sample, and so
// which of their results must be worked out again.
#pragma once

namespace scaleerror
{
// How far a kernel's single-precision result r may lie from the exact product v, within
// full scale (beyond it, both saturate alike): |r - v| <= slope · |r| + constant. With
// u = 2^-24, each rounding of a float x moves it by at most u·|x|, and a kernel's roundings
// add up to at most k·u·|v| + m·u·|offset · scale| (k and m below; the products of two or
// more u, under 2^-40 of the first order, are in the factor 1 + 2^-20). As |v| <= |r| + e,
// e <= (k·u·|r| + m·u·|offset · scale|) / (1 - k·u), and 1 / (1 - 3u) < 1 + 2^-21. A result
// further than that from a half rounds as v does; only one within it is done again. The
// copies take the bound at full scale, |r| <= 32768.5: a test of each lane's own |r| would
// redo fewer, but costs the play callback more than those redos do. The ramp, whose lanes
// sweep through every fraction, tests each lane's own.
struct ErrorBound
{
    double slope;
    double constant;

    // The largest error within full scale: whether the kernel can be used at all.
    double AtFullScale() const { return slope * 32768.5 + constant; }
};

// Whether (s - offset) · scale stays within what the conversion to 32 bits holds for every
// sample s: then the conversion's saturation to 16 bits is the clamp (rounding and holding
// within full scale commute, its bounds being whole), and the clamp itself can go. Beyond
// it the conversion gives the same value for every lane, which lies far from the float and
// so is redone: the clamp keeps such lanes from being redone one at a time.
bool WithinConversion(int channels, const double* offsets, double scale);

// Without a fused step: the offset's, the scale's, the difference's and the product's
// roundings: u·|o| + u·|s - o| on the difference, 2u on the product, so k = 3 and m = 1.
ErrorBound SingleError(int channels, const double* offsets, double scale);

// s · scale - offset · scale in one fused step, with the floats the kernels use for the
// scale and for each channel's shift (offset · scale). Before its one rounding the fused
// result x is off the exact product by |s| · |float scale - scale| + |shift - offset ·
// scale|: both known here, the first at most 32768 times the scale's, and the offset ·
// scale in double is within 2^-53 of its own of the exact. The rounding moves x by at most
// half a unit in the last place of the result r, which is at most u·|r|: k is 1 for |r|,
// and no m.
ErrorBound FusedError(int channels, const double* offsets, double scale);

// The ramp's, where each lane's scale is its own: the final rounding's u·|v|; each lane's
// scale rounded twice (the step, and the step times the count, which is whole and exact),
// 2u·|s · scale| with |s · scale| <= |v| + |offset · scale|; the offset, its product with
// the scale and that scale's two, 4u·|offset · scale|: k = 3, m = 6. Each lane's scale is
// at most the gain.
ErrorBound RampError(int channels, const double* offsets, double gain);

// A lane is near a half when off >= 1/2 - AtFullScale. The limit is rounded to a float by
// at most 2^-26 up, as it lies above 1/4, and stays below that, so no lane near a half
// goes untested.
float NearLimit(const ErrorBound& bound);

// A lane is near a half when off + slope · |r| >= 1/2 - constant. Both that sum, below 1,
// and the limit are rounded to floats, each by at most 2^-25; the limit stays below by
// twice that. The slope as a float, which is rounded up from the bound's.
float EachLaneLimit(const ErrorBound& bound);
float EachLaneSlope(const ErrorBound& bound);
} // namespace scaleerror
