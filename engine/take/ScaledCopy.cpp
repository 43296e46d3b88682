#include "engine/take/ScaledCopy.h"

#if defined(__x86_64__)
#include <immintrin.h>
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

#if defined(__x86_64__)
// The conversions round as the processor's mode says: to nearest, ties to even, unless a
// program changes it, which this one never does; ScaledSample rounds the same way. Holding
// a value within full scale before it rounds gives what rounding first would, the bounds
// being whole. A block with any result near a half is done again, sample by sample, by
// ScaledSample.
struct Sse2Scale
{
    __m128d offset;
    __m128d gain;
    __m128d low = _mm_set1_pd(-32768.0);
    __m128d high = _mm_set1_pd(32767.0);
    __m128d margin = _mm_set1_pd(0.5 - kHalfMargin);
    __m128d sign = _mm_set1_pd(-0.0);

    // The two samples in the low half of `two`, scaled, in the low half; `near` gains
    // those lying near a half.
    __m128i Scaled(__m128i two, __m128d& near) const
    {
        const __m128d value = _mm_min_pd(
            _mm_max_pd(_mm_mul_pd(_mm_sub_pd(_mm_cvtepi32_pd(two), offset), gain), low), high);
        const __m128i rounded = _mm_cvtpd_epi32(value);
        const __m128d off = _mm_andnot_pd(sign, _mm_sub_pd(value, _mm_cvtepi32_pd(rounded)));
        near = _mm_or_pd(near, _mm_cmpge_pd(off, margin));
        return rounded;
    }

    __m128i ScaledFour(__m128i four, __m128d& near) const
    {
        return _mm_unpacklo_epi64(Scaled(four, near), Scaled(_mm_shuffle_epi32(four, 0xEE), near));
    }
};

std::int64_t Sse2Copy(const std::int16_t* in, std::int64_t samples, int channels,
                      const double* offsets, double scale, std::int16_t* out)
{
    const Sse2Scale kernel{channels == 2 ? _mm_setr_pd(offsets[0], offsets[1])
                                         : _mm_set1_pd(offsets[0]),
                           _mm_set1_pd(scale)};
    std::int64_t n = 0;
    for (; n + 8 <= samples; n += 8)
    {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n));
        // Widened to 32 bits with their sign.
        const __m128i first = _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16);
        const __m128i second = _mm_srai_epi32(_mm_unpackhi_epi16(s, s), 16);
        __m128d near = _mm_setzero_pd();
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + n),
            _mm_packs_epi32(kernel.ScaledFour(first, near), kernel.ScaledFour(second, near)));
        if (_mm_movemask_pd(near) != 0)
            PlainCopy(in, n, n + 8, channels, offsets, scale, out);
    }
    return n;
}

// Four samples, scaled, in 32 bits; `near` gains those lying near a half.
__attribute__((target("avx2"))) inline __m128i Avx2Scaled(__m128i four, __m256d offset,
                                                          __m256d gain, __m256d& near)
{
    const __m256d value = _mm256_min_pd(
        _mm256_max_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_cvtepi32_pd(four), offset), gain),
                      _mm256_set1_pd(-32768.0)),
        _mm256_set1_pd(32767.0));
    const __m128i rounded = _mm256_cvtpd_epi32(value);
    const __m256d off =
        _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_sub_pd(value, _mm256_cvtepi32_pd(rounded)));
    near = _mm256_or_pd(near, _mm256_cmp_pd(off, _mm256_set1_pd(0.5 - kHalfMargin), _CMP_GE_OQ));
    return rounded;
}

// Eight samples from `eight`, scaled, in 16 bits.
__attribute__((target("avx2"))) inline __m128i Avx2Eight(const std::int16_t* eight, __m256d offset,
                                                         __m256d gain, __m256d& near)
{
    const __m256i wide =
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(eight)));
    return _mm_packs_epi32(Avx2Scaled(_mm256_castsi256_si128(wide), offset, gain, near),
                           Avx2Scaled(_mm256_extracti128_si256(wide, 1), offset, gain, near));
}

__attribute__((target("avx2"))) std::int64_t Avx2Copy(const std::int16_t* in, std::int64_t samples,
                                                      int channels, const double* offsets,
                                                      double scale, std::int16_t* out)
{
    const __m256d offset = channels == 2
                               ? _mm256_setr_pd(offsets[0], offsets[1], offsets[0], offsets[1])
                               : _mm256_set1_pd(offsets[0]);
    const __m256d gain = _mm256_set1_pd(scale);
    std::int64_t n = 0;
    for (; n + 16 <= samples; n += 16)
    {
        __m256d near = _mm256_setzero_pd();
        const __m128i first = Avx2Eight(in + n, offset, gain, near);
        const __m128i second = Avx2Eight(in + n + 8, offset, gain, near);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n), _mm256_set_m128i(second, first));
        if (_mm256_movemask_pd(near) != 0)
            PlainCopy(in, n, n + 16, channels, offsets, scale, out);
    }
    return n;
}

// Asked once, as the program loads: the play callback must not ask the processor.
const bool g_avx2 = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif
} // namespace

bool KernelRuns(ScaleKernel kernel)
{
#if defined(__x86_64__)
    return kernel != ScaleKernel::Avx2 || g_avx2;
#else
    return kernel == ScaleKernel::Plain;
#endif
}

void ScaledCopy(const std::int16_t* in, std::int64_t frames, int channels, const double* offsets,
                double scale, std::int16_t* out)
{
#if defined(__x86_64__)
    ScaledCopy(g_avx2 ? ScaleKernel::Avx2 : ScaleKernel::Sse2, in, frames, channels, offsets, scale,
               out);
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
    if (kernel == ScaleKernel::Avx2)
        done = Avx2Copy(in, samples, channels, offsets, scale, out);
    else if (kernel == ScaleKernel::Sse2)
        done = Sse2Copy(in, samples, channels, offsets, scale, out);
#endif
    PlainCopy(in, done, samples, channels, offsets, scale, out);
}
