/*
 * Builds the texts about a take from plain figures and from a leftover's own data; nothing here
 * shows a window or keeps state. The times all go through TenthsOfSeconds or TimeText, which round
 * to a whole number of tenths or milliseconds first and split that with integer arithmetic. The
 * choice of form is made on the rounded value too, so a time cannot read as "60.0 s" or "100 ms".
 */
#include "app/TakeMessages.h"

#include "app/StoreMessages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

std::string TenthsOfSeconds(double seconds)
{
    // Rounding before the split lets the carry reach the seconds: 9.96 becomes 100 tenths and
    // reads "10.0". The value must not be negative, or the remainder would bring a minus sign
    // after the point.
    const long long tenths = std::llround(seconds * 10);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

namespace
{
// Rounded first, then read: 0.0996 s is 100 ms, which reads "0.1".
bool ReadsInMilliseconds(double seconds)
{
    return std::llround(std::max(seconds, 0.0) * 1000) < 100;
}

bool ReadsInSeconds(double seconds)
{
    // The 600 tenths are the same limit as in TimeText and must stay so: 59.96 s rounds to 600 and
    // belongs to the minutes form, "1:00.0".
    return !ReadsInMilliseconds(seconds) && std::llround(seconds * 10) < 600;
}
} // namespace

std::string TimeText(double seconds, const char* secondsUnit)
{
    // A negative time counts as zero and reads "0 ms", so it does not reach the tenths below.
    if (ReadsInMilliseconds(seconds))
        return std::to_string(std::llround(std::max(seconds, 0.0) * 1000)) + " ms";
    const long long tenths = std::llround(seconds * 10);
    if (tenths < 600)
        return TenthsOfSeconds(seconds) + secondsUnit;
    // 125.04 s is 1250 tenths: 2 minutes and 50 tenths over. Under 100 tenths the seconds have one
    // digit, so a zero goes before them: "2:05.0".
    const long long inMinute = tenths % 600;
    return std::to_string(tenths / 600) + ":" + (inMinute < 100 ? "0" : "") +
           std::to_string(inMinute / 10) + "." + std::to_string(inMinute % 10);
}

std::string PartOfWholeText(double part, double whole, const char* between, const char* secondsUnit)
{
    // A part of 0 reads in milliseconds, so the start of a ten-second play shows "0 ms / 10.0 s",
    // each figure with its own unit.
    if (ReadsInSeconds(part) && ReadsInSeconds(whole))
        return TenthsOfSeconds(part) + between + TenthsOfSeconds(whole) + secondsUnit;
    return TimeText(part, secondsUnit) + between + TimeText(whole, secondsUnit);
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

CString WaitStoppedMessage()
{
    return "The input device stopped while waiting for sound; no take was recorded.";
}

CString OutputStoppedMessage(double playedSeconds)
{
    return CString("The output device stopped after ") + TenthsOfSeconds(playedSeconds).c_str() +
           " seconds of playback; the take is as it was.";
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
    char text[512];
    // The returned length leaves out the closing null, so the second snprintf starts on that null
    // and joins the two halves. The buffer must hold both, the longer ending included.
    const int length = std::snprintf(text, sizeof text,
                                     "A take of %s seconds (%s) recorded on %s at %s was not "
                                     "saved when the recorder last ended.",
                                     TenthsOfSeconds(leftover.JournalSeconds()).c_str(),
                                     leftover.Channels() == 1 ? "mono" : "stereo", day, time);
    // The counts differ when the journal holds more than can be kept. A frame has one sample per
    // channel: 1,000 frames too many in stereo are told as 2,000 samples.
    if (leftover.Frames() == leftover.JournalFrames())
        std::snprintf(text + length, sizeof text - std::size_t(length), " Keep it?");
    else
        std::snprintf(text + length, sizeof text - std::size_t(length),
                      " It is longer than a WAV file can hold: only its first %s seconds can "
                      "be kept, and its last %lld samples are left out. Keep them?",
                      TenthsOfSeconds(leftover.Seconds()).c_str(),
                      static_cast<long long>((leftover.JournalFrames() - leftover.Frames()) *
                                             leftover.Channels()));
    return CString(text);
}

CString KeepingMessage(const CTakeJournal::Leftover& leftover)
{
    // Seconds(), not JournalSeconds(): the time told is that of the part being kept, which can be
    // shorter than the journal.
    return CString("Keeping the take of ") + TenthsOfSeconds(leftover.Seconds()).c_str() +
           " seconds (" + (leftover.Channels() == 1 ? "mono" : "stereo") + ")...";
}

CString LeftoverNotKeptMessage(int error)
{
    return CString("The take could not be kept: ") + std::strerror(error) +
           ". Its journal stays for the next start.";
}

CString NotJournaledMessage(const std::string& folder, int error, const std::string& notMade)
{
    // The empty folder comes first because the other texts name a path. The journal's own two
    // codes are picked out next, since the last branch hands the error to strerror as an errno
    // value.
    std::string why;
    if (folder.empty())
        why = "there is no home folder to keep its journal in";
    else if (error == CTakeJournal::kFolderNotUsersAlone)
        why = "the journal folder " + folder +
              " is not yours alone (another user owns it or may write in it)";
    else if (error == CTakeJournal::kFolderInOthersFolder)
        why = NotMadeInOthersFolder(notMade);
    else
        why = "its journal in " + folder + " cannot be written (" + std::strerror(error) + ")";
    return CString("This take is not kept against a crash: ") + why.c_str() +
           ". It is recorded all the same; save it to keep it.";
}
