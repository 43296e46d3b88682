// The one form in which every benchmark prints a figure against its limit.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

// Prints "name: ratio R (ours X unit, limit Y unit)" with R = ours / limit; `limitIs`, when
// given, says after the limit's figure what the limit is.
inline void PrintFigure(const char* name, double ours, double limit, const char* unit,
                        const char* limitIs = nullptr)
{
    std::printf("%s: ratio %.3f (ours %.1f %s, limit %.1f %s%s%s)\n", name, ours / limit, ours,
                unit, limit, unit, limitIs != nullptr ? ": " : "",
                limitIs != nullptr ? limitIs : "");
    std::fflush(stdout);
}

// The median of a benchmark's repeated measurements.
inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
