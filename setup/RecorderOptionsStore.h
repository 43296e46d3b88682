// CRecorderOptionsStore: the recorder's options (RecorderOptions) kept in the registry
// between runs, one value each beside the device choice.
//
// A value never stored, or stored as anything but a number within its range ("1" or "0"
// for a switch), reads as its default: a hand-edited store cannot hand the recorder a
// threshold it was never meant to take. Numbers are stored with a dot, whatever the
// locale. The options load in a session of their own, apart from the device names.
#pragma once

#include "platform/registry/Registry.h"
#include "setup/RecorderOptions.h"

class CRegistryKey;

// The values a number option may take, both ends included: the store reads nothing else,
// and the Options window refuses the rest.
template <class Number>
struct OptionRange
{
    Number minimum;
    Number maximum;
};
inline constexpr OptionRange<double> kThresholdRange{-60.0, 0.0};       // start and trim, dBFS
inline constexpr OptionRange<int> kPreRollRange{0, 1000};               // ms
inline constexpr OptionRange<double> kSilenceRange{0.5, 30.0};          // seconds
inline constexpr OptionRange<int> kPadRange{0, 500};                    // head and tail, ms
inline constexpr OptionRange<int> kFadeRange{0, 100};                   // in and out, ms
inline constexpr OptionRange<double> kNormaliseTargetRange{-20.0, 0.0}; // dBFS

class CRecorderOptionsStore
{
public:
    // The stored options, each missing or unusable one at its default.
    RecorderOptions Load();
    // Stores every option durably; false when that failed, with the reason in
    // GetSaveStatus and GetSaveTrouble, and the stored options as they were.
    bool Save(const RecorderOptions& options);
    // Stores "Start on sound" alone, as Save does: the other options stay as stored.
    bool SaveStartOnSound(bool on);
    // The registry's status behind the last failed save, ERROR_SUCCESS after a save that
    // worked, and what lay behind it.
    LONG GetSaveStatus() const { return m_saveStatus; }
    const RegStoreTrouble& GetSaveTrouble() const { return m_saveTrouble; }

private:
    bool Finish(CRegistryKey& key, bool written);

    LONG m_saveStatus = ERROR_SUCCESS;
    RegStoreTrouble m_saveTrouble;
};
