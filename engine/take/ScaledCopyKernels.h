// The kernels of ScaledCopy and RampedCopy that have a file of their own, and the plain
// code they hand their doubtful results to. Each kernel does whole vectors only and returns
// how many samples it did, 0 when its error bound is too wide to use; the rest is the plain
// code's.
#pragma once

#include "engine/take/ScaledCopy.h"

#include <cstdint>

#if defined(__x86_64__)
namespace scalekernels
{
// The conversions round as the processor's mode says: to nearest, ties to even, unless a
// program changes it, which this one never does; ScaledSample rounds the same way. A result
// within its error bound of a half may round otherwise than the exact product: each sample
// with a bit in `near`, counted from `n`, is done again by the plain code.
void Redo(const std::int16_t* in, std::int64_t n, unsigned near, int channels,
          const double* offsets, double scale, std::int16_t* out);
void RedoRamp(const std::int16_t* in, std::int64_t n, unsigned near, int channels,
              const double* offsets, const Ramp& ramp, std::int16_t* out);

// Only on a processor that runs ScaleKernel::Avx512.
std::int64_t Avx512Copy(const std::int16_t* in, std::int64_t samples, int channels,
                        const double* offsets, double scale, std::int16_t* out);
std::int64_t Avx512Ramp(const std::int16_t* in, std::int64_t samples, int channels,
                        const double* offsets, const Ramp& ramp, std::int16_t* out);
} // namespace scalekernels
#endif
