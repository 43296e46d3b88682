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

// The same for runs made in pairs, one of ours beside one of the limit's: the ratio is the
// median of the pairs' ratios, which a passing load on the machine, meeting both runs of a
// pair alike, moves less than it moves either median.
inline void PrintPairedFigure(const char* name, const std::vector<double>& ours,
                              const std::vector<double>& limit, const char* unit,
                              const char* limitIs = nullptr)
{
    std::vector<double> ratios;
    for (std::size_t run = 0; run < ours.size() && run < limit.size(); ++run)
        ratios.push_back(ours[run] / limit[run]);
    std::printf("%s: ratio %.3f (ours %.1f %s, limit %.1f %s%s%s; median of %zu paired runs)\n",
                name, Median(ratios), Median(ours), unit, Median(limit), unit,
                limitIs != nullptr ? ": " : "", limitIs != nullptr ? limitIs : "", ratios.size());
    std::fflush(stdout);
}
