// The AVX-512 kernels of ScaledCopy and RampedCopy: the AVX2 kernels' arithmetic and error
// bounds, sixteen lanes a vector.
#include "engine/take/ScaleError.h"
#include "engine/take/ScaledCopyKernels.h"

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics start their results from a self-initialised vector, which it
// then warns of as uninitialised wherever they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace scalekernels
{
namespace
{
using namespace scaleerror;

// Sixteen samples from `sixteen`, scaled by one fused step: each value, as a float and
// rounded to 32 bits, and how far it lies from the rounded. `shift` is each channel's
// offset times the gain.
struct Avx512Lanes
{
    __m512i rounded;
    __m512 value;
    __m512 off;
};

__attribute__((target("avx512f"))) inline Avx512Lanes
Avx512Scaled(const std::int16_t* sixteen, __m512 shift, __m512 gain, bool clamp)
{
    const __m512i wide =
        _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sixteen)));
    __m512 value = _mm512_fmsub_ps(_mm512_cvtepi32_ps(wide), gain, shift);
    if (clamp)
        value = _mm512_min_ps(_mm512_max_ps(value, _mm512_set1_ps(-32768.0f)),
                              _mm512_set1_ps(32767.0f));
    const __m512i rounded = _mm512_cvtps_epi32(value);
    const __m512 off = _mm512_abs_ps(_mm512_sub_ps(value, _mm512_cvtepi32_ps(rounded)));
    return {rounded, value, off};
}

// Two sixteen-lane results as thirty-two samples, in order: the pack works within each
// quarter, and the quarters' halves go back in order.
__attribute__((target("avx512f,avx512bw"))) inline void
Avx512Store(const Avx512Lanes& first, const Avx512Lanes& second, std::int16_t* out)
{
    const __m512i packed = _mm512_packs_epi32(first.rounded, second.rounded);
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    _mm512_storeu_si512(out, _mm512_permutexvar_epi64(order, packed));
}

// A bit for each lane further than `limit` from the rounded.
__attribute__((target("avx512f"))) inline unsigned Avx512Near(__m512 off, __m512 limit)
{
    return _mm512_cmp_ps_mask(off, limit, _CMP_GT_OQ);
}

// The same against each lane's own bound, slope · |value| further than `limit`.
__attribute__((target("avx512f"))) inline unsigned Avx512NearEach(const Avx512Lanes& lanes,
                                                                  __m512 slope, __m512 limit)
{
    return Avx512Near(_mm512_fmadd_ps(_mm512_abs_ps(lanes.value), slope, lanes.off), limit);
}

// Each channel's float, in the order of a vector's lanes.
__attribute__((target("avx512f"))) inline __m512 Avx512PerChannel(float left, float right)
{
    return _mm512_setr_ps(left, right, left, right, left, right, left, right, left, right, left,
                          right, left, right, left, right);
}
} // namespace

__attribute__((target("avx512f,avx512bw"))) std::int64_t
Avx512Copy(const std::int16_t* in, std::int64_t samples, int channels, const double* offsets,
           double scale, std::int16_t* out)
{
    const ErrorBound bound = FusedError(channels, offsets, scale);
    if (bound.AtFullScale() >= 0.25)
        return 0;
    const __m512 shift =
        Avx512PerChannel(float(offsets[0] * scale), float(offsets[channels - 1] * scale));
    const __m512 gain = _mm512_set1_ps(float(scale));
    const __m512 limit = _mm512_set1_ps(NearLimit(bound));
    const bool clamp = !WithinConversion(channels, offsets, scale);
    std::int64_t n = 0;
    for (; n + 32 <= samples; n += 32)
    {
        const Avx512Lanes first = Avx512Scaled(in + n, shift, gain, clamp);
        const Avx512Lanes second = Avx512Scaled(in + n + 16, shift, gain, clamp);
        Avx512Store(first, second, out + n);
        const unsigned near = Avx512Near(first.off, limit) | Avx512Near(second.off, limit) << 16;
        if (near != 0)
            Redo(in, n, near, channels, offsets, scale, out);
    }
    return n;
}

// Sixteen frames a time of a stereo take, or thirty-two of a mono one.
__attribute__((target("avx512f,avx512bw"))) std::int64_t
Avx512Ramp(const std::int16_t* in, std::int64_t samples, int channels, const double* offsets,
           const Ramp& ramp, std::int16_t* out)
{
    const ErrorBound bound = RampError(channels, offsets, ramp.gain);
    if (bound.AtFullScale() >= 0.25 || ramp.span >= (1 << 24))
        return 0;
    const __m512 offset = Avx512PerChannel(float(offsets[0]), float(offsets[channels - 1]));
    const __m512 step = _mm512_set1_ps(float(ramp.gain / double(ramp.span)));
    const __m512 slope = _mm512_set1_ps(EachLaneSlope(bound));
    const __m512 limit = _mm512_set1_ps(EachLaneLimit(bound));
    // The frame of each lane, counted from the first, and how far each vector moves it.
    const __m512 lane = channels == 2
                            ? _mm512_setr_ps(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7)
                            : _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512 move = _mm512_set1_ps(float(ramp.direction * (16 / channels)));
    __m512 counts = _mm512_add_ps(_mm512_set1_ps(float(ramp.count)),
                                  _mm512_mul_ps(lane, _mm512_set1_ps(float(ramp.direction))));
    const bool clamp = !WithinConversion(channels, offsets, ramp.gain);
    std::int64_t n = 0;
    for (; n + 32 <= samples; n += 32)
    {
        const __m512 firstScale = _mm512_mul_ps(counts, step);
        const __m512 secondScale = _mm512_mul_ps(_mm512_add_ps(counts, move), step);
        counts = _mm512_add_ps(counts, _mm512_add_ps(move, move));
        const Avx512Lanes first =
            Avx512Scaled(in + n, _mm512_mul_ps(offset, firstScale), firstScale, clamp);
        const Avx512Lanes second =
            Avx512Scaled(in + n + 16, _mm512_mul_ps(offset, secondScale), secondScale, clamp);
        Avx512Store(first, second, out + n);
        const unsigned near =
            Avx512NearEach(first, slope, limit) | Avx512NearEach(second, slope, limit) << 16;
        if (near != 0)
            RedoRamp(in, n, near, channels, offsets, ramp, out);
    }
    return n;
}
} // namespace scalekernels
#endif
