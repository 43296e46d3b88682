// The number options, one row each: the value name the store keeps it under, the Options
// window's field for it, where it lives in RecorderOptions and its range. The store reads and
// writes through these rows, and the window exchanges its fields through them.
#pragma once

#include "res/resource.h"
#include "setup/RecorderOptionsStore.h"

template <class Number>
struct NumberOption
{
    const char* name;
    int control;
    Number RecorderOptions::*member;
    OptionRange<Number> range;
};
using WholeOption = NumberOption<int>;
using DecimalOption = NumberOption<double>;

// Each table in the order of its fields in the window.
inline constexpr WholeOption kWholes[] = {
    {"PreRollMs", IDC_PRE_ROLL, &RecorderOptions::preRollMs, kPreRollRange},
    {"HeadPadMs", IDC_HEAD_PAD, &RecorderOptions::headPadMs, kPadRange},
    {"TailPadMs", IDC_TAIL_PAD, &RecorderOptions::tailPadMs, kPadRange},
    {"FadeInMs", IDC_FADE_IN, &RecorderOptions::fadeInMs, kFadeRange},
    {"FadeOutMs", IDC_FADE_OUT, &RecorderOptions::fadeOutMs, kFadeRange},
};
inline constexpr DecimalOption kDecimals[] = {
    {"StartThresholdDbfs", IDC_START_THRESHOLD, &RecorderOptions::startThresholdDbfs,
     kThresholdRange},
    {"SilenceSeconds", IDC_SILENCE_SECONDS, &RecorderOptions::silenceSeconds, kSilenceRange},
    {"TrimThresholdDbfs", IDC_TRIM_THRESHOLD, &RecorderOptions::trimThresholdDbfs, kThresholdRange},
    {"NormaliseTargetDbfs", IDC_NORMALISE_TARGET, &RecorderOptions::normaliseTargetDbfs,
     kNormaliseTargetRange},
};
