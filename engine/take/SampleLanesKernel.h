// The loop behind FoldLanes (SampleLanes.h), for either width of lanes; only SampleLanes.cpp
// and SampleLanesAvx2.cpp include it.
#pragma once

#include "engine/take/SampleLanes.h"

#include <cstdint>
#include <utility>

// Mono and stereo pieces are read as they lie: lane j holds channel j % Channels and keeps its
// own minimum and maximum, so no sample moves between lanes and the loop has no shuffle and no
// branch. The lanes of a channel meet once, at the piece's end. Written with vector types
// because the compiler does not keep plain arrays of lanes in registers.
//
// One loop serves both widths: SampleLanes.cpp builds it with SSE2 lanes, SampleLanesAvx2.cpp,
// compiled for AVX2, with AVX2 lanes. It lies in an unnamed namespace so that each of the two
// files keeps its own copy: no function built for AVX2 can stand in for one the other calls.
namespace
{
template <int Bytes>
struct Vectors;
template <>
struct Vectors<16>
{
    using Lane = std::int16_t __attribute__((vector_size(16)));
    using Pairs = std::uint32_t __attribute__((vector_size(16)));
    using Wide = std::uint64_t __attribute__((vector_size(16)));
};
template <>
struct Vectors<32>
{
    using Lane = std::int16_t __attribute__((vector_size(32)));
    using Pairs = std::uint32_t __attribute__((vector_size(32)));
    using Wide = std::uint64_t __attribute__((vector_size(32)));
};
template <int Bytes>
using Lane = typename Vectors<Bytes>::Lane;
template <int Bytes>
using Pairs = typename Vectors<Bytes>::Pairs;
template <int Bytes>
using Wide = typename Vectors<Bytes>::Wide;

template <int Bytes>
constexpr int kLaneSamples = Bytes / int(sizeof(std::int16_t));

// Pairs of squares are summed by one instruction (pmaddwd) into 32-bit lanes, each at most
// 2^27 a time, so that a lane holds kPendingPairs of them before it is widened into 64 bits.
constexpr int kPendingPairs = 28;

template <int Bytes>
Lane<Bytes> LoadLane(const std::int16_t* samples)
{
    Lane<Bytes> lane;
    __builtin_memcpy(&lane, samples, sizeof lane);
    return lane;
}

// Lane j and lane j ^ Width trade places; they hold the same channel when Width is a multiple
// of the channel count.
template <int Width, int Bytes, std::size_t... J>
Lane<Bytes> Swapped(Lane<Bytes> lane, std::index_sequence<J...>)
{
    return __builtin_shufflevector(lane, lane, (J ^ Width)...);
}

template <int Bytes>
struct LaneExtremes
{
    Lane<Bytes> low = Lane<Bytes>{} + std::int16_t{INT16_MAX};
    Lane<Bytes> high = Lane<Bytes>{} + std::int16_t{INT16_MIN};

    void Fold(Lane<Bytes> lane)
    {
        low = lane < low ? lane : low;
        high = lane > high ? lane : high;
    }
    void Merge(const LaneExtremes& other)
    {
        low = other.low < low ? other.low : low;
        high = other.high > high ? other.high : high;
    }
    // Every lane then holds its channel's extremes over all the lanes.
    template <int Channels, int Width = kLaneSamples<Bytes> / 2>
    void Gather()
    {
        if constexpr (Width >= Channels)
        {
            const auto lanes = std::make_index_sequence<kLaneSamples<Bytes>>();
            Merge({Swapped<Width, Bytes>(low, lanes), Swapped<Width, Bytes>(high, lanes)});
            Gather<Channels, Width / 2>();
        }
    }
};

template <int Bytes>
Pairs<Bytes> PairSquares(Lane<Bytes> lane)
{
    if constexpr (Bytes == 32)
        return Pairs<Bytes>(__builtin_ia32_pmaddwd256(lane, lane));
    else
        return Pairs<Bytes>(__builtin_ia32_pmaddwd128(lane, lane));
}

template <int Bytes>
Wide<Bytes> Widened(Pairs<Bytes> pairs)
{
    const Wide<Bytes> wide = Wide<Bytes>(pairs);
    return (wide & 0xffffffff) + (wide >> 32);
}

// The sums of squares of every sample and, in stereo, of the left ones; the right ones are
// their difference. A stereo pair of vectors costs three pmaddwd, not four: the left samples
// of both are first laid side by side in one vector.
template <int Bytes, int Channels>
struct SquareSums
{
    // Two vectors: a lane of `all` gains two pairs, one of `left` one pair.
    void Add(Lane<Bytes> a, Lane<Bytes> b)
    {
        const Lane<Bytes> qa = a >> kSquareShift;
        const Lane<Bytes> qb = b >> kSquareShift;
        all += PairSquares<Bytes>(qa) + PairSquares<Bytes>(qb);
        if constexpr (Channels == 2)
        {
            const Pairs<Bytes> lefts = (Pairs<Bytes>(qa) & 0xffff) | (Pairs<Bytes>(qb) << 16);
            left += PairSquares<Bytes>(Lane<Bytes>(lefts));
        }
    }
    void Flush()
    {
        allWide += Widened<Bytes>(all);
        leftWide += Widened<Bytes>(left);
        all = Pairs<Bytes>{};
        left = Pairs<Bytes>{};
    }
    void Totals(std::int64_t* squares) const
    {
        std::uint64_t allSum = 0;
        std::uint64_t leftSum = 0;
        for (int j = 0; j < Bytes / 8; ++j)
        {
            allSum += allWide[j];
            leftSum += leftWide[j];
        }
        squares[0] = std::int64_t(Channels == 1 ? allSum : leftSum);
        if constexpr (Channels == 2)
            squares[1] = std::int64_t(allSum - leftSum);
    }

    Pairs<Bytes> all{};
    Pairs<Bytes> left{};
    Wide<Bytes> allWide{};
    Wide<Bytes> leftWide{};
};

template <int Bytes, int Channels>
void LaneBands(const std::int16_t* samples, std::int64_t frames, LaneTotals& totals)
{
    constexpr int kSamples = kLaneSamples<Bytes>;
    static_assert(kSamples % Channels == 0);
    constexpr int kStep = 4 * kSamples;
    constexpr int kStepsPending = kPendingPairs / 4;
    const std::int64_t count = frames * Channels;
    // Two sets of lanes in turn, so that no minimum waits on the one before.
    LaneExtremes<Bytes> e0, e1;
    SquareSums<Bytes, Channels> sums;
    std::int64_t i = 0;
    for (int steps = 0; i + kStep <= count; i += kStep)
    {
        const Lane<Bytes> l0 = LoadLane<Bytes>(samples + i);
        const Lane<Bytes> l1 = LoadLane<Bytes>(samples + i + kSamples);
        const Lane<Bytes> l2 = LoadLane<Bytes>(samples + i + 2 * kSamples);
        const Lane<Bytes> l3 = LoadLane<Bytes>(samples + i + 3 * kSamples);
        e0.Fold(l0);
        e1.Fold(l1);
        e0.Fold(l2);
        e1.Fold(l3);
        sums.Add(l0, l1);
        sums.Add(l2, l3);
        if (++steps == kStepsPending)
        {
            sums.Flush();
            steps = 0;
        }
    }
    sums.Flush();
    for (; i + kSamples <= count; i += kSamples)
    {
        const Lane<Bytes> lane = LoadLane<Bytes>(samples + i);
        e0.Fold(lane);
        sums.Add(lane, Lane<Bytes>{});
    }
    sums.Flush();
    sums.Totals(totals.squares);
    // The samples past the last whole vector are squared one by one: each is counted once.
    for (std::int64_t k = i; k < count; ++k)
        totals.squares[k % Channels] += ShiftedSquare(samples[k]);
    if (i < count)
    {
        // The last vector's worth of samples again, or a short piece repeated: a sample read
        // twice changes no minimum or maximum, and each lane still holds its own channel.
        std::int16_t tail[kSamples];
        for (int j = 0; j < kSamples; ++j)
            tail[j] = count >= kSamples ? samples[count - kSamples + j] : samples[j % count];
        e0.Fold(LoadLane<Bytes>(tail));
    }
    e0.Merge(e1);
    e0.template Gather<Channels>();
    for (int c = 0; c < Channels; ++c)
    {
        totals.low[c] = e0.low[c];
        totals.high[c] = e0.high[c];
    }
}

// Block after block in one loop: the summary folds a refresh's frames at once, not a call a
// block. (No std::min here: a copy of it built for AVX2 could serve the other file.)
template <int Bytes, int Channels>
void LaneBlocks(const std::int16_t* samples, std::int64_t frames, std::int64_t blockFrames,
                LaneTotals* totals)
{
    for (std::int64_t first = 0; first < frames; first += blockFrames, ++totals)
    {
        const std::int64_t left = frames - first;
        LaneBands<Bytes, Channels>(samples + first * Channels,
                                   left < blockFrames ? left : blockFrames, *totals);
    }
}
} // namespace

// FoldLanes with AVX2 lanes, in the file compiled for AVX2.
void FoldLanesAvx2(const std::int16_t* samples, std::int64_t frames, std::int64_t blockFrames,
                   int channels, LaneTotals* totals);
