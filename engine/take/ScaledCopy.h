// The arithmetic of an edited sample, in one place for the plain and the vectorised code:
// the nearest sample value to (sample - offset) · scale, ties to even. The plain code works
// in double precision, whose error is below 2^-36 sample values within full scale, and
// takes a result as it rounds only when it lies further than kHalfMargin from halfway
// between two sample values; the rare one closer than that is worked out again exactly
// (ExactSample). The vectorised kernels work in single precision, eight to thirty-two
// samples at once, and hand each result that lies within their error bound of a half to the
// plain code.
#pragma once

#include "engine/take/ExactSample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// How far below a half a rounding error may carry a result that double precision put
// beyond it: many times the error bound, few enough results to redo.
inline constexpr double kHalfMargin = 1.0 / (1 << 20);

// ExactSample, by double precision wherever that rounds as the exact value does.
inline std::int16_t FadedSample(std::int16_t sample, double offset, double gain,
                                std::int64_t count = 1, std::int64_t span = 1)
{
    const double scale = span == 1 ? gain * double(count) : gain * (double(count) / double(span));
    const double value = std::clamp((double(sample) - offset) * scale, -32768.0, 32767.0);
    const double nearest = std::nearbyint(value);
    if (std::fabs(value - nearest) < 0.5 - kHalfMargin)
        return std::int16_t(nearest);
    return ExactSample(sample, offset, gain, count, span);
}

// (sample - offset) · scale, rounded to the nearest sample value as FadedSample rounds.
inline std::int16_t ScaledSample(std::int16_t sample, double offset, double scale)
{
    return FadedSample(sample, offset, scale);
}

// The ways ScaledCopy can go, all with the same results: one sample at a time, or eight
// (SSE2, every x86-64 processor), sixteen (AVX2 with fused multiply-add) or thirty-two
// (AVX-512 with its word instructions) at once. Each processor that runs one runs those
// before it.
enum class ScaleKernel
{
    Plain,
    Sse2,
    Avx2,
    Avx512
};

// Whether this processor runs `kernel`.
bool KernelRuns(ScaleKernel kernel);

// ScaledSample of each of `frames` frames of `channels` (1 or 2) interleaved samples, the
// offset of each channel from `offsets`, with the same scale throughout; by the fastest
// kernel the processor runs, or by `kernel` (which it must run).
void ScaledCopy(const std::int16_t* in, std::int64_t frames, int channels, const double* offsets,
                double scale, std::int16_t* out);
void ScaledCopy(ScaleKernel kernel, const std::int16_t* in, std::int64_t frames, int channels,
                const double* offsets, double scale, std::int16_t* out);

// The same through a linear fade: frame k's scale is gain · (count + direction · k) / span,
// for `direction` 1 (a fade in) or -1 (a fade out), each sample as FadedSample gives it.
struct Ramp
{
    double gain;
    std::int64_t span;
    std::int64_t count;
    int direction;

    std::int16_t At(std::int16_t sample, double offset, std::int64_t frame) const
    {
        return FadedSample(sample, offset, gain, count + direction * frame, span);
    }
};
void RampedCopy(const std::int16_t* in, std::int64_t frames, int channels, const double* offsets,
                const Ramp& ramp, std::int16_t* out);
void RampedCopy(ScaleKernel kernel, const std::int16_t* in, std::int64_t frames, int channels,
                const double* offsets, const Ramp& ramp, std::int16_t* out);
