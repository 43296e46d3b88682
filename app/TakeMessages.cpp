#include "app/TakeMessages.h"

#include <cmath>
#include <cstdio>
#include <ctime>

std::string TenthsOfSeconds(double seconds)
{
    const long long tenths = std::llround(seconds * 10);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

CString TakeTooLongMessage(int seconds, int channels, int longestSeconds)
{
    return CString("A take of ") + std::to_string(seconds).c_str() +
           " seconds is longer than a WAV file can hold: the longest " +
           (channels == 1 ? "mono" : "stereo") + " take is " +
           std::to_string(longestSeconds).c_str() + " seconds.";
}

CString InputStoppedMessage(double recordedSeconds)
{
    return CString("The input device stopped after ") + TenthsOfSeconds(recordedSeconds).c_str() +
           " seconds; the take holds what was recorded.";
}

CString OverflowMessage(int overflows)
{
    return CString("Warning: the input overflowed ") + std::to_string(overflows).c_str() +
           " times while recording; the take has gaps.";
}

CString LeftoverQuestion(const CTakeJournal::Leftover& leftover)
{
    const std::time_t began = leftover.RecordedAt();
    std::tm local{};
    localtime_r(&began, &local);
    char day[32];
    char time[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    std::strftime(time, sizeof time, "%H:%M", &local);
    char text[256];
    std::snprintf(text, sizeof text,
                  "A take of %s seconds (%s) recorded on %s at %s was not saved when the "
                  "recorder last ended. Keep it?",
                  TenthsOfSeconds(leftover.Seconds()).c_str(),
                  leftover.Channels() == 1 ? "mono" : "stereo", day, time);
    return CString(text);
}
