// The arithmetic of an edited sample, in one place for the plain and the vectorised code:
// single precision, whose error is about (32768 + |offset| · scale) / 2^24 sample values, a
// few hundredths at most for the offsets a take has. A result differs from the exactly
// rounded one only where that lies this close to halfway between two sample values.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// (sample - offset) · scale, held within full scale and rounded to the nearest sample value
// (ties to even), each step in single precision.
inline std::int16_t ScaledSample(std::int16_t sample, float offset, float scale)
{
    const float value = std::clamp((float(sample) - offset) * scale, -32768.0f, 32767.0f);
#if defined(__SSE2__)
    // The vectorised code's own conversion, which rounds as nearbyint does.
    return std::int16_t(_mm_cvtss_si32(_mm_set_ss(value)));
#else
    return std::int16_t(std::nearbyint(value));
#endif
}

// The ways ScaledCopy can go, all with the same results: one sample at a time, or eight
// (SSE2, every x86-64 processor) or sixteen (AVX2) at once.
enum class ScaleKernel
{
    Plain,
    Sse2,
    Avx2
};

// Whether this processor runs `kernel`.
bool KernelRuns(ScaleKernel kernel);

// ScaledSample of each of `frames` frames of `channels` (1 or 2) interleaved samples, the
// offset of each channel from `offsets`, with the same scale throughout; by the fastest
// kernel the processor runs, or by `kernel` (which it must run).
void ScaledCopy(const std::int16_t* in, std::int64_t frames, int channels, const float* offsets,
                float scale, std::int16_t* out);
void ScaledCopy(ScaleKernel kernel, const std::int16_t* in, std::int64_t frames, int channels,
                const float* offsets, float scale, std::int16_t* out);
