// The texts the recorder window shows about a take: one it cannot record, how it ended,
// whether it is kept against a crash, and the offer of a take that a recorder left unsaved.
#pragma once

#include "engine/files/TakeJournal.h"
#include "platform/core/String.h"

#include <string>

// Seconds to the tenth, by hand: the decimal point must not follow the user's locale.
std::string TenthsOfSeconds(double seconds);
// A time as the take view shows and says it: "45 ms" under a tenth of a second, "1:05.3"
// from a minute on, else tenths of a second followed by `secondsUnit` ("2.0 s").
std::string TimeText(double seconds, const char* secondsUnit);
// A part of a whole: "2.0 / 10.0 s" when both read in seconds, the unit said once; else
// each in its own form ("45 ms / 10.0 s", "1:05.3 / 10:00.0").
std::string PartOfWholeText(double part, double whole, const char* between,
                            const char* secondsUnit);

// A take of `seconds` is longer than a WAV file can hold; `longestSeconds` is the longest
// with `channels`.
CString TakeTooLongMessage(int seconds, int channels, int longestSeconds);
// The input device stopped before the take was full; the take holds `recordedSeconds`.
CString InputStoppedMessage(double recordedSeconds);
// The input device stopped while a take waited for sound: there is no new take.
CString WaitStoppedMessage();
// The output device went away while the take played, `playedSeconds` into it.
CString OutputStoppedMessage(double playedSeconds);
// `overflows` record calls of the take followed an input overflow.
CString OverflowMessage(int overflows);
// Whether to keep the take that a recorder left unsaved.
CString LeftoverQuestion(const CTakeJournal::Leftover& leftover);
// While that take is being kept.
CString KeepingMessage(const CTakeJournal::Leftover& leftover);
// Yes could not keep that take, for `error` (an errno value); its journal stays.
CString LeftoverNotKeptMessage(int error);
// The take is not journaled in `folder`, for `error` (CTakeJournal::Error()); `notMade` is
// CTakeJournal::NotMade().
CString NotJournaledMessage(const std::string& folder, int error, const std::string& notMade);
