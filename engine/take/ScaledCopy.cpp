#include "engine/take/ScaledCopy.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{
void PlainCopy(const std::int16_t* in, std::int64_t first, std::int64_t samples, int channels,
               const float* offsets, float scale, std::int16_t* out)
{
    // Each kernel stops on a whole number of frames: the rest starts on a frame's first
    // channel.
    for (std::int64_t n = first; n < samples; ++n)
        out[n] = ScaledSample(in[n], offsets[n % channels], scale);
}

// Whether (s - offset) · scale stays within what the conversion to 32 bits holds for every
// sample s: then the conversion's saturation to 16 bits is the clamp (rounding and holding
// within full scale commute, its bounds being whole), and the clamp itself can go.
bool WithinConversion(int channels, const float* offsets, float scale)
{
    const float offset = std::max(std::fabs(offsets[0]), std::fabs(offsets[channels - 1]));
    return (32768.0f + offset) * std::fabs(scale) < 2.0e9f;
}

#if defined(__x86_64__)
// The conversions round as the processor's mode says: to nearest, ties to even, unless a
// program changes it, which this one never does; ScaledSample rounds the same way.
std::int64_t Sse2Copy(const std::int16_t* in, std::int64_t samples, int channels,
                      const float* offsets, float scale, std::int16_t* out)
{
    const __m128 offset = channels == 2
                              ? _mm_setr_ps(offsets[0], offsets[1], offsets[0], offsets[1])
                              : _mm_set1_ps(offsets[0]);
    const __m128 gain = _mm_set1_ps(scale);
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    const bool clamp = !WithinConversion(channels, offsets, scale);
    std::int64_t n = 0;
    const auto scaled = [&](__m128i wide)
    {
        const __m128 value = _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(wide), offset), gain);
        return _mm_cvtps_epi32(clamp ? _mm_min_ps(_mm_max_ps(value, low), high) : value);
    };
    for (; n + 8 <= samples; n += 8)
    {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n));
        // Widened to 32 bits with their sign.
        const __m128i first = _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16);
        const __m128i second = _mm_srai_epi32(_mm_unpackhi_epi16(s, s), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n),
                         _mm_packs_epi32(scaled(first), scaled(second)));
    }
    return n;
}

// Eight samples from `eight`, scaled, in 32 bits.
__attribute__((target("avx2"))) inline __m256i Avx2Scaled(const std::int16_t* eight, __m256 offset,
                                                          __m256 gain, bool clamp)
{
    const __m256i wide =
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(eight)));
    const __m256 value = _mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(wide), offset), gain);
    return _mm256_cvtps_epi32(clamp ? _mm256_min_ps(_mm256_max_ps(value, _mm256_set1_ps(-32768.0f)),
                                                    _mm256_set1_ps(32767.0f))
                                    : value);
}

__attribute__((target("avx2"))) std::int64_t Avx2Copy(const std::int16_t* in, std::int64_t samples,
                                                      int channels, const float* offsets,
                                                      float scale, std::int16_t* out)
{
    const __m256 offset = channels == 2
                              ? _mm256_setr_ps(offsets[0], offsets[1], offsets[0], offsets[1],
                                               offsets[0], offsets[1], offsets[0], offsets[1])
                              : _mm256_set1_ps(offsets[0]);
    const __m256 gain = _mm256_set1_ps(scale);
    const bool clamp = !WithinConversion(channels, offsets, scale);
    std::int64_t n = 0;
    for (; n + 16 <= samples; n += 16)
    {
        // The pack works within each half: the halves' middle quarters swap back.
        const __m256i packed = _mm256_packs_epi32(Avx2Scaled(in + n, offset, gain, clamp),
                                                  Avx2Scaled(in + n + 8, offset, gain, clamp));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n),
                            _mm256_permute4x64_epi64(packed, 0xD8));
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

void ScaledCopy(const std::int16_t* in, std::int64_t frames, int channels, const float* offsets,
                float scale, std::int16_t* out)
{
#if defined(__x86_64__)
    ScaledCopy(g_avx2 ? ScaleKernel::Avx2 : ScaleKernel::Sse2, in, frames, channels, offsets, scale,
               out);
#else
    ScaledCopy(ScaleKernel::Plain, in, frames, channels, offsets, scale, out);
#endif
}

void ScaledCopy(ScaleKernel kernel, const std::int16_t* in, std::int64_t frames, int channels,
                const float* offsets, float scale, std::int16_t* out)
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
