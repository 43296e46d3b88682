#include "engine/take/ScaledCopy.h"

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
#endif

namespace
{
void PlainCopy(const std::int16_t* in, std::int64_t first, std::int64_t samples, int channels,
               const double* offsets, double scale, std::int16_t* out)
{
    // Each kernel stops on a whole number of frames: the rest starts on a frame's first
    // channel.
    for (std::int64_t n = first; n < samples; ++n)
        out[n] = ScaledSample(in[n], offsets[n % channels], scale);
}

// Whether (s - offset) · scale stays within what the conversion to 32 bits holds for every
// sample s: then the conversion's saturation to 16 bits is the clamp (rounding and holding
// within full scale commute, its bounds being whole), and the clamp itself can go.
bool WithinConversion(int channels, const double* offsets, double scale)
{
    const double offset = std::max(std::fabs(offsets[0]), std::fabs(offsets[channels - 1]));
    return (32768.0 + offset) * std::fabs(scale) < 2.0e9;
}

// How far a kernel's single-precision result r may lie from the exact product v, within
// full scale (beyond it, both saturate alike): |r - v| <= slope · |r| + constant. With
// u = 2^-24, each rounding of a float x moves it by at most u·|x|, and a kernel's roundings
// add up to at most k·u·|v| + m·u·|offset · scale| (k and m below; the products of two or
// more u, under 2^-40 of the first order, are in the factor 1 + 2^-20). As |v| <= |r| + e,
// e <= (k·u·|r| + m·u·|offset · scale|) / (1 - k·u), and 1 / (1 - 3u) < 1 + 2^-21. A result
// further than that from a half rounds as v does; only one within it is done again. The
// kernels take the bound at full scale, |r| <= 32768.5: a test of each lane's own |r| would
// redo fewer, but costs the play callback more than those redos do.
struct ErrorBound
{
    double slope;
    double constant;

    // The largest error within full scale: whether the kernel can be used at all.
    double AtFullScale() const { return slope * 32768.5 + constant; }
};

ErrorBound Bound(int k, int m, int channels, const double* offsets, double scale)
{
    const double offset = std::max(std::fabs(offsets[0]), std::fabs(offsets[channels - 1]));
    const double factor = 0x1p-24 * (1 + 0x1p-20);
    return {k * factor, m * offset * std::fabs(scale) * factor + 0x1p-40};
}

// Without a fused step: the offset's, the scale's, the difference's and the product's
// roundings: u·|o| + u·|s - o| on the difference, 2u on the product, so k = 3 and m = 1.
ErrorBound SingleError(int channels, const double* offsets, double scale)
{
    return Bound(3, 1, channels, offsets, scale);
}

// s · scale - offset · scale in one fused step, with the floats Avx2Copy uses for the scale
// and for each channel's shift (offset · scale). Before its one rounding the fused result x
// is off the exact product by |s| · |float scale - scale| + |shift - offset · scale|: both
// known here, the first at most 32768 times the scale's, and the offset · scale in double
// is within 2^-53 of its own of the exact. The rounding moves x by at most half a unit in
// the last place of the result r, which is at most u·|r|: k is 1 for |r|, and no m.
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

// The ramp's, where each lane's scale is its own: the final rounding's u·|v|; each lane's
// scale rounded twice (the step, and the step times the count, which is whole and exact),
// 2u·|s · scale| with |s · scale| <= |v| + |offset · scale|; the offset, its product with
// the scale and that scale's two, 4u·|offset · scale|: k = 3, m = 6. Each lane's scale is
// at most the gain.
ErrorBound RampError(int channels, const double* offsets, double gain)
{
    return Bound(3, 6, channels, offsets, gain);
}

// A lane is near a half when off >= 1/2 - AtFullScale. The limit is rounded to a float by
// at most 2^-26 up, as it lies above 1/4, and stays below that, so no lane near a half
// goes untested.
float NearLimit(const ErrorBound& bound)
{
    return float(0.5 - bound.AtFullScale() - 0x1p-25);
}

#if defined(__x86_64__)
// The conversions round as the processor's mode says: to nearest, ties to even, unless a
// program changes it, which this one never does; ScaledSample rounds the same way. A result
// within its error bound of a half may round otherwise than the exact product: each such
// sample is done again by ScaledSample, in double precision.
void Redo(const std::int16_t* in, std::int64_t n, unsigned near, int channels,
          const double* offsets, double scale, std::int16_t* out)
{
    for (; near != 0; near &= near - 1)
    {
        const std::int64_t at = n + __builtin_ctz(near);
        out[at] = ScaledSample(in[at], offsets[at % channels], scale);
    }
}

std::int64_t Sse2Copy(const std::int16_t* in, std::int64_t samples, int channels,
                      const double* offsets, double scale, std::int16_t* out)
{
    const ErrorBound bound = SingleError(channels, offsets, scale);
    if (bound.AtFullScale() >= 0.25)
        return 0;
    const auto left = float(offsets[0]);
    const auto right = float(offsets[channels - 1]);
    const __m128 offset = _mm_setr_ps(left, right, left, right);
    const __m128 gain = _mm_set1_ps(float(scale));
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 limit = _mm_set1_ps(NearLimit(bound));
    const bool clamp = !WithinConversion(channels, offsets, scale);
    const auto scaled = [&](__m128i wide, unsigned& near)
    {
        __m128 value = _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(wide), offset), gain);
        if (clamp)
            value = _mm_min_ps(_mm_max_ps(value, low), high);
        const __m128i rounded = _mm_cvtps_epi32(value);
        const __m128 off = _mm_andnot_ps(sign, _mm_sub_ps(value, _mm_cvtepi32_ps(rounded)));
        near = unsigned(_mm_movemask_ps(_mm_cmpgt_ps(off, limit)));
        return rounded;
    };
    std::int64_t n = 0;
    for (; n + 8 <= samples; n += 8)
    {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n));
        // Widened to 32 bits with their sign.
        const __m128i first = _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16);
        const __m128i second = _mm_srai_epi32(_mm_unpackhi_epi16(s, s), 16);
        unsigned nearFirst = 0;
        unsigned nearSecond = 0;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n),
                         _mm_packs_epi32(scaled(first, nearFirst), scaled(second, nearSecond)));
        if ((nearFirst | nearSecond) != 0)
            Redo(in, n, nearFirst | nearSecond << 4, channels, offsets, scale, out);
    }
    return n;
}

// Eight samples from `eight`, scaled, in 32 bits; `near` has a bit for each near a half.
// `shift` is each channel's offset times the gain.
__attribute__((target("avx2,fma"))) inline __m256i Avx2Scaled(const std::int16_t* eight,
                                                              __m256 shift, __m256 gain,
                                                              __m256 limit, bool clamp,
                                                              unsigned& near)
{
    const __m256i wide =
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(eight)));
    __m256 value = _mm256_fmsub_ps(_mm256_cvtepi32_ps(wide), gain, shift);
    if (clamp)
        value = _mm256_min_ps(_mm256_max_ps(value, _mm256_set1_ps(-32768.0f)),
                              _mm256_set1_ps(32767.0f));
    const __m256i rounded = _mm256_cvtps_epi32(value);
    const __m256 off =
        _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(value, _mm256_cvtepi32_ps(rounded)));
    near = unsigned(_mm256_movemask_ps(_mm256_cmp_ps(off, limit, _CMP_GT_OQ)));
    return rounded;
}

__attribute__((target("avx2,fma"))) std::int64_t Avx2Copy(const std::int16_t* in,
                                                          std::int64_t samples, int channels,
                                                          const double* offsets, double scale,
                                                          std::int16_t* out)
{
    const ErrorBound bound = FusedError(channels, offsets, scale);
    if (bound.AtFullScale() >= 0.25)
        return 0;
    const auto left = float(offsets[0] * scale);
    const auto right = float(offsets[channels - 1] * scale);
    const __m256 shift = _mm256_setr_ps(left, right, left, right, left, right, left, right);
    const __m256 gain = _mm256_set1_ps(float(scale));
    const __m256 limit = _mm256_set1_ps(NearLimit(bound));
    const bool clamp = !WithinConversion(channels, offsets, scale);
    std::int64_t n = 0;
    for (; n + 16 <= samples; n += 16)
    {
        unsigned nearFirst = 0;
        unsigned nearSecond = 0;
        // The pack works within each half: the halves' middle quarters swap back.
        const __m256i packed =
            _mm256_packs_epi32(Avx2Scaled(in + n, shift, gain, limit, clamp, nearFirst),
                               Avx2Scaled(in + n + 8, shift, gain, limit, clamp, nearSecond));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n),
                            _mm256_permute4x64_epi64(packed, 0xD8));
        if ((nearFirst | nearSecond) != 0)
            Redo(in, n, nearFirst | nearSecond << 8, channels, offsets, scale, out);
    }
    return n;
}

// Sixteen samples from `sixteen`, scaled as Avx2Scaled scales them, by the same fused step.
__attribute__((target("avx512f"))) inline __m512i Avx512Scaled(const std::int16_t* sixteen,
                                                               __m512 shift, __m512 gain,
                                                               __m512 limit, bool clamp,
                                                               __mmask16& near)
{
    const __m512i wide =
        _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sixteen)));
    __m512 value = _mm512_fmsub_ps(_mm512_cvtepi32_ps(wide), gain, shift);
    if (clamp)
        value = _mm512_min_ps(_mm512_max_ps(value, _mm512_set1_ps(-32768.0f)),
                              _mm512_set1_ps(32767.0f));
    const __m512i rounded = _mm512_cvtps_epi32(value);
    const __m512 off = _mm512_abs_ps(_mm512_sub_ps(value, _mm512_cvtepi32_ps(rounded)));
    near = _mm512_cmp_ps_mask(off, limit, _CMP_GT_OQ);
    return rounded;
}

// Avx2Copy's arithmetic and bound, thirty-two samples at once.
__attribute__((target("avx512f,avx512bw"))) std::int64_t
Avx512Copy(const std::int16_t* in, std::int64_t samples, int channels, const double* offsets,
           double scale, std::int16_t* out)
{
    const ErrorBound bound = FusedError(channels, offsets, scale);
    if (bound.AtFullScale() >= 0.25)
        return 0;
    const auto left = float(offsets[0] * scale);
    const auto right = float(offsets[channels - 1] * scale);
    const __m512 shift = _mm512_setr_ps(left, right, left, right, left, right, left, right, left,
                                        right, left, right, left, right, left, right);
    const __m512 gain = _mm512_set1_ps(float(scale));
    const __m512 limit = _mm512_set1_ps(NearLimit(bound));
    // The pack works within each quarter: the quarters' halves go back in order.
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    const bool clamp = !WithinConversion(channels, offsets, scale);
    std::int64_t n = 0;
    for (; n + 32 <= samples; n += 32)
    {
        __mmask16 nearFirst = 0;
        __mmask16 nearSecond = 0;
        const __m512i packed =
            _mm512_packs_epi32(Avx512Scaled(in + n, shift, gain, limit, clamp, nearFirst),
                               Avx512Scaled(in + n + 16, shift, gain, limit, clamp, nearSecond));
        _mm512_storeu_si512(out + n, _mm512_permutexvar_epi64(order, packed));
        if ((nearFirst | nearSecond) != 0)
            Redo(in, n, unsigned(nearFirst) | unsigned(nearSecond) << 16, channels, offsets, scale,
                 out);
    }
    return n;
}

// Eight frames a time of a stereo take, or sixteen of a mono one; each lane's scale is the
// step times its count, which each round moves on by the frames done.
__attribute__((target("avx2,fma"))) std::int64_t Avx2Ramp(const std::int16_t* in,
                                                          std::int64_t samples, int channels,
                                                          const double* offsets, const Ramp& ramp,
                                                          std::int16_t* out)
{
    const ErrorBound bound = RampError(channels, offsets, ramp.gain);
    if (bound.AtFullScale() >= 0.25 || ramp.span >= (1 << 24))
        return 0;
    const auto left = float(offsets[0]);
    const auto right = float(offsets[channels - 1]);
    const __m256 offset = _mm256_setr_ps(left, right, left, right, left, right, left, right);
    const __m256 step = _mm256_set1_ps(float(ramp.gain / double(ramp.span)));
    const __m256 limit = _mm256_set1_ps(NearLimit(bound));
    // The frame of each lane, counted from the first, and how far each half moves it.
    const __m256 lane = channels == 2 ? _mm256_setr_ps(0, 0, 1, 1, 2, 2, 3, 3)
                                      : _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const auto perVector = float(ramp.direction * (8 / channels));
    __m256 counts = _mm256_add_ps(_mm256_set1_ps(float(ramp.count)),
                                  _mm256_mul_ps(lane, _mm256_set1_ps(float(ramp.direction))));
    const __m256 move = _mm256_set1_ps(perVector);
    const bool clamp = !WithinConversion(channels, offsets, ramp.gain);
    std::int64_t n = 0;
    for (; n + 16 <= samples; n += 16)
    {
        unsigned nearFirst = 0;
        unsigned nearSecond = 0;
        const __m256 firstScale = _mm256_mul_ps(counts, step);
        const __m256 secondScale = _mm256_mul_ps(_mm256_add_ps(counts, move), step);
        counts = _mm256_add_ps(counts, _mm256_add_ps(move, move));
        const __m256i first = Avx2Scaled(in + n, _mm256_mul_ps(offset, firstScale), firstScale,
                                         limit, clamp, nearFirst);
        const __m256i second = Avx2Scaled(in + n + 8, _mm256_mul_ps(offset, secondScale),
                                          secondScale, limit, clamp, nearSecond);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xD8));
        for (unsigned near = nearFirst | nearSecond << 8; near != 0; near &= near - 1)
        {
            const std::int64_t at = n + __builtin_ctz(near);
            out[at] = ramp.At(in[at], offsets[at % channels], at / channels);
        }
    }
    return n;
}

// Asked once, as the program loads: the play callback must not ask the processor.
const ScaleKernel g_fastest = []
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0)
        return ScaleKernel::Avx512;
    if (__builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0)
        return ScaleKernel::Avx2;
    return ScaleKernel::Sse2;
}();
#endif
} // namespace

bool KernelRuns(ScaleKernel kernel)
{
#if defined(__x86_64__)
    return kernel <= g_fastest;
#else
    return kernel == ScaleKernel::Plain;
#endif
}

void ScaledCopy(const std::int16_t* in, std::int64_t frames, int channels, const double* offsets,
                double scale, std::int16_t* out)
{
#if defined(__x86_64__)
    ScaledCopy(g_fastest, in, frames, channels, offsets, scale, out);
#else
    ScaledCopy(ScaleKernel::Plain, in, frames, channels, offsets, scale, out);
#endif
}

void ScaledCopy(ScaleKernel kernel, const std::int16_t* in, std::int64_t frames, int channels,
                const double* offsets, double scale, std::int16_t* out)
{
    const std::int64_t samples = frames * channels;
    std::int64_t done = 0;
#if defined(__x86_64__)
    if (kernel == ScaleKernel::Avx512)
        done = Avx512Copy(in, samples, channels, offsets, scale, out);
    else if (kernel == ScaleKernel::Avx2)
        done = Avx2Copy(in, samples, channels, offsets, scale, out);
    else if (kernel == ScaleKernel::Sse2)
        done = Sse2Copy(in, samples, channels, offsets, scale, out);
#endif
    PlainCopy(in, done, samples, channels, offsets, scale, out);
}

void RampedCopy(const std::int16_t* in, std::int64_t frames, int channels, const double* offsets,
                const Ramp& ramp, std::int16_t* out)
{
    const std::int64_t samples = frames * channels;
    std::int64_t n = 0;
#if defined(__x86_64__)
    if (g_fastest >= ScaleKernel::Avx2)
        n = Avx2Ramp(in, samples, channels, offsets, ramp, out);
#endif
    for (; n < samples; ++n)
        out[n] = ramp.At(in[n], offsets[n % channels], n / channels);
}
