#include "engine/take/ExactSample.h"

#include <array>
#include <cmath>
#include <cstddef>

// Exact by error-free transformations: each sum or product of two doubles is its rounded
// value plus its rounding error, itself a double, so that 2 · (sample - offset) · gain · count
// is held whole as eight doubles and (2k + 1) · span as two. Whether the result lies above,
// at or below k + 1/2 is the sign of the difference, and the sign of a sum of doubles is that
// of the largest component of the sum as a nonoverlapping expansion, which TwoSum builds
// without error. Within the stated magnitudes every bit of every term lies at 2^-1074 or
// above, so that no bit is lost, and every term below 2^1016, clear of overflow.
namespace
{
struct Pair
{
    double high;
    double low;
};

Pair TwoSum(double a, double b)
{
    const double high = a + b;
    const double b1 = high - a;
    return {high, (a - (high - b1)) + (b - b1)};
}

Pair TwoProduct(double a, double b)
{
    const double high = a * b;
    return {high, std::fma(a, b, -high)};
}

// A sum of up to ten doubles, held exactly as components of rising magnitude, no two with a
// bit in common and none zero (Shewchuk's growing expansion).
class Expansion
{
public:
    void Add(double term)
    {
        if (term == 0)
            return;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < size_; ++i)
        {
            const Pair sum = TwoSum(term, parts_[i]);
            if (sum.low != 0)
                parts_[kept++] = sum.low;
            term = sum.high;
        }
        if (term != 0)
            parts_[kept++] = term;
        size_ = kept;
    }

    int Sign() const
    {
        if (size_ == 0)
            return 0;
        return parts_[size_ - 1] > 0 ? 1 : -1;
    }

private:
    std::array<double, 10> parts_{};
    std::size_t size_ = 0;
};
} // namespace

std::int16_t ExactSample(std::int16_t sample, double offset, double gain, std::int64_t count,
                         std::int64_t span)
{
    Expansion twiceNumerator;
    const double twiceCount = 2 * double(count);
    const Pair difference = TwoSum(double(sample), -offset);
    for (const double part : {difference.high, difference.low})
    {
        const Pair gained = TwoProduct(part, gain);
        for (const double term : {gained.high, gained.low})
        {
            const Pair counted = TwoProduct(term, twiceCount);
            twiceNumerator.Add(counted.high);
            twiceNumerator.Add(counted.low);
        }
    }
    // Which side of k + 1/2 the result lies: the sign of the twice numerator less
    // (2k + 1) · span.
    const double whole = double(span);
    const auto side = [&](double k)
    {
        Expansion rest = twiceNumerator;
        const Pair half = TwoProduct(2 * k + 1, whole);
        rest.Add(-half.high);
        rest.Add(-half.low);
        return rest.Sign();
    };
    // A first guess from double precision, then each half beside it settled exactly, so that
    // the guess may be off to either side. fmax and fmin hold the guess within full scale.
    const double guess = (double(sample) - offset) * gain * (double(count) / whole);
    double nearest = std::nearbyint(std::fmin(std::fmax(guess, -32768.0), 32767.0));
    int above = side(nearest);
    int below = side(nearest - 1);
    while (above > 0 && nearest < 32767)
    {
        nearest += 1;
        below = above;
        above = side(nearest);
    }
    while (below < 0 && nearest > -32768)
    {
        nearest -= 1;
        above = below;
        below = side(nearest - 1);
    }
    // A tie goes to the even one, but not past full scale: the tie above 32767 stays there.
    const bool odd = std::fmod(nearest, 2.0) != 0;
    if (above == 0 && odd && nearest < 32767)
        nearest += 1;
    else if (below == 0 && odd)
        nearest -= 1;
    return std::int16_t(nearest);
}
