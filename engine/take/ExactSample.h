// The arithmetic of an edited sample where rounding decides it: the rare result that double
// precision puts near halfway between two sample values, worked out exactly.
#pragma once

#include <cstdint>

// The nearest sample value, ties to even, to the exact (sample - offset) · gain · count /
// span, held within full scale; for 0 <= count <= span, 0 < span < 2^53, and an offset and
// a gain each zero or of a magnitude within 2^-480..2^480. It neither allocates nor locks
// nor calls the system: the play callback calls it.
std::int16_t ExactSample(std::int16_t sample, double offset, double gain, std::int64_t count = 1,
                         std::int64_t span = 1);
