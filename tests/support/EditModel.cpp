/*
 * Works out one edited sample exactly with GMP fractions, then rounds it to a whole number and
 * only at the end narrows it to 16 bits.
 */
#include "tests/support/EditModel.h"

#include <algorithm>
#include <gmp.h>

namespace fixtures
{
std::int16_t NearestSample(std::int16_t sample, double offset, double gain, std::int64_t count,
                           std::int64_t span)
{
    // Every double converts exactly, so the value is the fraction it is.
    mpq_t value;
    mpq_t term;
    mpq_inits(value, term, nullptr);
    mpq_set_si(value, sample, 1);
    mpq_set_d(term, offset);
    mpq_sub(value, value, term);
    mpq_set_d(term, gain);
    mpq_mul(value, value, term);
    mpq_set_si(term, long(count), static_cast<unsigned long>(span));
    mpq_canonicalize(term);
    mpq_mul(value, value, term);
    // Its floor, and twice the rest against the denominator.
    mpz_t below;
    mpz_t rest;
    mpz_inits(below, rest, nullptr);
    // Floor division keeps rest at zero or above for negative values too: -2.5 gives below -3 and
    // rest 1 over 2, a tie, and as -3 is odd it goes up to -2.
    mpz_fdiv_qr(below, rest, mpq_numref(value), mpq_denref(value));
    mpz_mul_2exp(rest, rest, 1);
    const int half = mpz_cmp(rest, mpq_denref(value));
    const bool up = half > 0 || (half == 0 && mpz_odd_p(below));
    long nearest = 0;
    // The range is settled on the big integer first, since mpz_get_si gives the true value only
    // when it fits a long.
    if (mpz_cmp_si(below, 32767) >= 0)
        nearest = 32767;
    else if (mpz_cmp_si(below, -32769) < 0)
        nearest = -32768;
    else
        nearest = std::clamp(mpz_get_si(below) + (up ? 1 : 0), -32768L, 32767L);
    mpz_clears(below, rest, nullptr);
    mpq_clears(value, term, nullptr);
    return std::int16_t(nearest);
}
} // namespace fixtures
