/*
 * Works out how far the single-precision kernels may stray from the exact product, and turns that
 * into the thresholds they test their lanes against. A kernel first gets its bound, then checks it
 * at full scale, and only then derives its limit. Each function depends on its arguments alone,
 * with channels at least 1.
 */
#include "engine/take/ScaleError.h"

#include <algorithm>
#include <cmath>

namespace scaleerror
{
namespace
{
double LargerOffset(int channels, const double* offsets)
{
    return std::max(std::fabs(offsets[0]), std::fabs(offsets[channels - 1]));
}

ErrorBound Bound(int k, int m, int channels, const double* offsets, double scale)
{
    const double factor = 0x1p-24 * (1 + 0x1p-20);
    return {k * factor, m * LargerOffset(channels, offsets) * std::fabs(scale) * factor + 0x1p-40};
}
} // namespace

bool WithinConversion(int channels, const double* offsets, double scale)
{
    // Below 2^31, about 2.147e9, with room to spare: an offset of 0 passes with a scale up to
    // about 61035.
    return (32768.0 + LargerOffset(channels, offsets)) * std::fabs(scale) < 2.0e9;
}

ErrorBound SingleError(int channels, const double* offsets, double scale)
{
    return Bound(3, 1, channels, offsets, scale);
}

ErrorBound FusedError(int channels, const double* offsets, double scale)
{
    const auto shiftError = [scale](double offset)
    {
        const double product = offset * scale;
        return std::fabs(double(float(product)) - product) + std::fabs(product) * 0x1p-53;
    };
    const double shift = std::max(shiftError(offsets[0]), shiftError(offsets[channels - 1]));
    const double constant = 32768 * std::fabs(double(float(scale)) - scale) + shift;
    return {0x1p-24, constant * (1 + 0x1p-20) + 0x1p-40};
}

ErrorBound RampError(int channels, const double* offsets, double gain)
{
    return Bound(3, 6, channels, offsets, gain);
}

float NearLimit(const ErrorBound& bound)
{
    // With no offset, SingleError gives about 0.0059 at full scale, so the limit is about 0.494.
    return float(0.5 - bound.AtFullScale() - 0x1p-25);
}

float EachLaneLimit(const ErrorBound& bound)
{
    return float(0.5 - bound.constant - 0x1p-24);
}

float EachLaneSlope(const ErrorBound& bound)
{
    return float(bound.slope * (1 + 0x1p-20));
}
} // namespace scaleerror
