/*
 * Scales interleaved 16-bit samples, at one scale or through a linear fade, with vector kernels
 * that give the same results as the plain code. The kernel chosen at load, or named by the caller,
 * works through whole vectors in single precision, stores them, and hands the lanes too near a
 * half to Redo or RedoRamp, which overwrite them. It returns how many samples it has done, 0 when
 * its error bound is too wide, and the plain loop finishes from there. Since redoing reads the
 * input after the store, `in` and `out` must not overlap.
 */
#include "engine/take/ScaledCopy.h"

#include "engine/take/ScaleError.h"
#include "engine/take/ScaledCopyKernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace scalekernels
{
void Redo(const std::int16_t* in, std::int64_t n, unsigned near, int channels,
          const double* offsets, double scale, std::int16_t* out)
{
    // Each round takes the lowest set bit and clears it: near = 18, binary 10010, redoes samples n
    // + 1 and n + 4.
    for (; near != 0; near &= near - 1)
    {
        const std::int64_t at = n + __builtin_ctz(near);
        out[at] = ScaledSample(in[at], offsets[at % channels], scale);
    }
}

void RedoRamp(const std::int16_t* in, std::int64_t n, unsigned near, int channels,
              const double* offsets, const Ramp& ramp, std::int16_t* out)
{
    for (; near != 0; near &= near - 1)
    {
        const std::int64_t at = n + __builtin_ctz(near);
        // The frame is counted from the start of `in`, as At adds it to the ramp's own count: in
        // stereo, sample 37 is frame 18, channel 1.
        out[at] = ramp.At(in[at], offsets[at % channels], at / channels);
    }
}
} // namespace scalekernels
#endif

namespace
{
using namespace scaleerror;
#if defined(__x86_64__)
using namespace scalekernels;
#endif

void PlainCopy(const std::int16_t* in, std::int64_t first, std::int64_t samples, int channels,
               const double* offsets, double scale, std::int16_t* out)
{
    // Each kernel stops on a whole number of frames: the rest starts on a frame's first
    // channel.
    for (std::int64_t n = first; n < samples; ++n)
        out[n] = ScaledSample(in[n], offsets[n % channels], scale);
}

#if defined(__x86_64__)
std::int64_t Sse2Copy(const std::int16_t* in, std::int64_t samples, int channels,
                      const double* offsets, double scale, std::int16_t* out)
{
    const ErrorBound bound = SingleError(channels, offsets, scale);
    // From 0.25 up the limit would no longer lie above 1/4, which NearLimit's rounding relies on,
    // so the plain code does all the samples. With no offset the bound is only about 0.006.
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
        // A clamped lane is whole, so its distance is 0 and it is not redone. Without the clamp
        // the pack saturates instead: 40000.3 rounds to 40000 and is stored as 32767.
        if (clamp)
            value = _mm_min_ps(_mm_max_ps(value, low), high);
        // Rounds in the current mode, by default to nearest with ties to even, as nearbyint does
        // in the plain code.
        const __m128i rounded = _mm_cvtps_epi32(value);
        const __m128 off = _mm_andnot_ps(sign, _mm_sub_ps(value, _mm_cvtepi32_ps(rounded)));
        near = unsigned(_mm_movemask_ps(_mm_cmpgt_ps(off, limit)));
        return rounded;
    };
    std::int64_t n = 0;
    // Up to seven samples are left over. Eight is a whole number of frames in mono and stereo
    // alike, so lane 0 is always a frame's first channel.
    for (; n + 8 <= samples; n += 8)
    {
        // Unpacking s with itself puts a sample in both halves of a 32-bit lane, and the
        // arithmetic shift by 16 keeps the upper one: -2 goes from 0xFFFE through 0xFFFEFFFE to
        // 0xFFFFFFFE.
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

// Eight samples from `eight`, scaled: each value, as a float and rounded to 32 bits, and
// how far it lies from the rounded. `shift` is each channel's offset times the gain.
struct Avx2Lanes
{
    __m256i rounded;
    __m256 value;
    __m256 off;
};

// The target attribute turns on these instructions for this function alone, so only code chosen
// after the processor check may reach it.
__attribute__((target("avx2,fma"))) inline Avx2Lanes
Avx2Scaled(const std::int16_t* eight, __m256 shift, __m256 gain, bool clamp)
{
    const __m256i wide =
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(eight)));
    // Multiply and subtract round once, which is what FusedError and RampError count on; `shift`
    // already holds the product with the gain.
    __m256 value = _mm256_fmsub_ps(_mm256_cvtepi32_ps(wide), gain, shift);
    if (clamp)
        value = _mm256_min_ps(_mm256_max_ps(value, _mm256_set1_ps(-32768.0f)),
                              _mm256_set1_ps(32767.0f));
    const __m256i rounded = _mm256_cvtps_epi32(value);
    const __m256 off =
        _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(value, _mm256_cvtepi32_ps(rounded)));
    return {rounded, value, off};
}

// A bit for each lane further than `limit` from the rounded.
__attribute__((target("avx2"))) inline unsigned Avx2Near(__m256 off, __m256 limit)
{
    return unsigned(_mm256_movemask_ps(_mm256_cmp_ps(off, limit, _CMP_GT_OQ)));
}

__attribute__((target("avx2,fma"))) std::int64_t Avx2Copy(const std::int16_t* in,
                                                          std::int64_t samples, int channels,
                                                          const double* offsets, double scale,
                                                          std::int16_t* out)
{
    const ErrorBound bound = FusedError(channels, offsets, scale);
    if (bound.AtFullScale() >= 0.25)
        return 0;
    // Multiplied in double and rounded once, exactly as FusedError measures the shift. Rounding
    // the factors first would add an error outside the bound.
    const auto left = float(offsets[0] * scale);
    const auto right = float(offsets[channels - 1] * scale);
    const __m256 shift = _mm256_setr_ps(left, right, left, right, left, right, left, right);
    const __m256 gain = _mm256_set1_ps(float(scale));
    const __m256 limit = _mm256_set1_ps(NearLimit(bound));
    const bool clamp = !WithinConversion(channels, offsets, scale);
    std::int64_t n = 0;
    for (; n + 16 <= samples; n += 16)
    {
        const Avx2Lanes first = Avx2Scaled(in + n, shift, gain, clamp);
        const Avx2Lanes second = Avx2Scaled(in + n + 8, shift, gain, clamp);
        // The pack works within each half: the halves' middle quarters swap back.
        const __m256i packed = _mm256_packs_epi32(first.rounded, second.rounded);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n),
                            _mm256_permute4x64_epi64(packed, 0xD8));
        const unsigned near = Avx2Near(first.off, limit) | Avx2Near(second.off, limit) << 8;
        if (near != 0)
            Redo(in, n, near, channels, offsets, scale, out);
    }
    return n;
}

// The same against each lane's own bound, slope · |value| further than `limit`: most of a
// fade lies far below full scale.
__attribute__((target("avx2,fma"))) inline unsigned Avx2NearEach(const Avx2Lanes& lanes,
                                                                 __m256 slope, __m256 limit)
{
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), lanes.value);
    // At a value of 100 the slope adds about 0.00002 to the distance, at full scale about 0.006,
    // so quiet lanes are redone less often.
    return Avx2Near(_mm256_fmadd_ps(magnitude, slope, lanes.off), limit);
}

// Eight frames a time of a stereo take, or sixteen of a mono one; each lane's scale is the
// step times its count, which each round moves on by the frames done.
__attribute__((target("avx2,fma"))) std::int64_t Avx2Ramp(const std::int16_t* in,
                                                          std::int64_t samples, int channels,
                                                          const double* offsets, const Ramp& ramp,
                                                          std::int16_t* out)
{
    const ErrorBound bound = RampError(channels, offsets, ramp.gain);
    // Floats hold whole numbers exactly up to 2^24, so a span below that keeps the counts exact,
    // provided they stay from 0 to span. The bound relies on this and on no lane's scale passing
    // the gain.
    if (bound.AtFullScale() >= 0.25 || ramp.span >= (1 << 24))
        return 0;
    const auto left = float(offsets[0]);
    const auto right = float(offsets[channels - 1]);
    const __m256 offset = _mm256_setr_ps(left, right, left, right, left, right, left, right);
    // The step is rounded once here and multiplied by a whole count each time, so the error does
    // not build up along the fade as it would by adding steps.
    const __m256 step = _mm256_set1_ps(float(ramp.gain / double(ramp.span)));
    const __m256 slope = _mm256_set1_ps(EachLaneSlope(bound));
    const __m256 limit = _mm256_set1_ps(EachLaneLimit(bound));
    // The frame of each lane, counted from the first, and how far each half moves it.
    const __m256 lane = channels == 2 ? _mm256_setr_ps(0, 0, 1, 1, 2, 2, 3, 3)
                                      : _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const auto perVector = float(ramp.direction * (8 / channels));
    // A stereo fade out from count 100 starts with 100, 100, 99, 99, 98, 98, 97, 97; the second
    // vector is 4 lower, and the next round starts at 92.
    __m256 counts = _mm256_add_ps(_mm256_set1_ps(float(ramp.count)),
                                  _mm256_mul_ps(lane, _mm256_set1_ps(float(ramp.direction))));
    const __m256 move = _mm256_set1_ps(perVector);
    const bool clamp = !WithinConversion(channels, offsets, ramp.gain);
    std::int64_t n = 0;
    for (; n + 16 <= samples; n += 16)
    {
        const __m256 firstScale = _mm256_mul_ps(counts, step);
        const __m256 secondScale = _mm256_mul_ps(_mm256_add_ps(counts, move), step);
        counts = _mm256_add_ps(counts, _mm256_add_ps(move, move));
        const Avx2Lanes first =
            Avx2Scaled(in + n, _mm256_mul_ps(offset, firstScale), firstScale, clamp);
        const Avx2Lanes second =
            Avx2Scaled(in + n + 8, _mm256_mul_ps(offset, secondScale), secondScale, clamp);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + n),
            _mm256_permute4x64_epi64(_mm256_packs_epi32(first.rounded, second.rounded), 0xD8));
        const unsigned near = Avx2NearEach(first, slope, limit) | Avx2NearEach(second, slope, limit)
                                                                      << 8;
        if (near != 0)
            RedoRamp(in, n, near, channels, offsets, ramp, out);
    }
    return n;
}

// Asked once, as the program loads: the play callback must not ask the processor.
const ScaleKernel g_fastest = []
{
    // Needed before the checks below, as this can run before the compiler's runtime has filled in
    // its processor data.
    __builtin_cpu_init();
    // A virtual processor may show the wider instructions without the narrower ones, which
    // the fades' kernel uses.
    if (__builtin_cpu_supports("avx2") == 0 || __builtin_cpu_supports("fma") == 0)
        return ScaleKernel::Sse2;
    if (__builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0)
        return ScaleKernel::Avx512;
    return ScaleKernel::Avx2;
}();
#else
const ScaleKernel g_fastest = ScaleKernel::Plain;
#endif
} // namespace

bool KernelRuns(ScaleKernel kernel)
{
    // Relies on the enumerators going from narrowest to widest: with Avx2 the fastest, Avx512
    // alone is refused.
    return kernel <= g_fastest;
}

void ScaledCopy(const std::int16_t* in, std::int64_t frames, int channels, const double* offsets,
                double scale, std::int16_t* out)
{
    ScaledCopy(g_fastest, in, frames, channels, offsets, scale, out);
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
    // Also does everything when the kernel is Plain or returned 0. For 1003 stereo frames, 2006
    // samples, Avx2Copy does 2000 and this the last 6.
    PlainCopy(in, done, samples, channels, offsets, scale, out);
}

void RampedCopy(const std::int16_t* in, std::int64_t frames, int channels, const double* offsets,
                const Ramp& ramp, std::int16_t* out)
{
    RampedCopy(g_fastest, in, frames, channels, offsets, ramp, out);
}

void RampedCopy(ScaleKernel kernel, const std::int16_t* in, std::int64_t frames, int channels,
                const double* offsets, const Ramp& ramp, std::int16_t* out)
{
    const std::int64_t samples = frames * channels;
    std::int64_t n = 0;
#if defined(__x86_64__)
    // Without a ramp of its own, SSE2 goes one sample at a time.
    if (kernel == ScaleKernel::Avx512)
        n = Avx512Ramp(in, samples, channels, offsets, ramp, out);
    else if (kernel == ScaleKernel::Avx2)
        n = Avx2Ramp(in, samples, channels, offsets, ramp, out);
#endif
    // For Plain and Sse2 this covers the fade from its first sample. At works out each count in
    // whole numbers from the frame, so starting partway changes nothing.
    for (; n < samples; ++n)
        out[n] = ramp.At(in[n], offsets[n % channels], n / channels);
}
