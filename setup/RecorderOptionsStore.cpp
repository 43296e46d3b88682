#include "setup/RecorderOptionsStore.h"

#include "platform/core/NumberText.h"
#include "setup/RecorderOptionFields.h"
#include "setup/RegistryKey.h"

#include <string>

namespace
{
constexpr const char* kSettingsKey = "SOFTWARE\\Pelto\\Setup";
constexpr const char* kUserOptions = "UserOptions";
constexpr const char* kStartOnSound = "StartOnSound";

// One switch: its value name and where it lives in RecorderOptions.
struct SwitchOption
{
    const char* name;
    bool RecorderOptions::*member;
};
constexpr SwitchOption kSwitches[] = {
    {"ShowInputLevel", &RecorderOptions::showInputLevel},
    {kStartOnSound, &RecorderOptions::startOnSound},
    {"StopAfterSilence", &RecorderOptions::stopAfterSilence},
};
// The stored text of `option` when it is a number within its range.
template <class Number>
void ReadNumber(CRegistryKey& key, const NumberOption<Number>& option, RecorderOptions& options)
{
    Number value{};
    // A NaN fails both comparisons: it keeps the default.
    if (ParseNumber(key.ReadString(kUserOptions, option.name, ""), value) &&
        value >= option.range.minimum && value <= option.range.maximum)
        options.*option.member = value;
}

// The stored options, each missing or unusable one at its default.
RecorderOptions Read(CRegistryKey& key)
{
    RecorderOptions options;
    for (const SwitchOption& option : kSwitches)
    {
        const CString text = key.ReadString(kUserOptions, option.name, "");
        if (text == "1" || text == "0")
            options.*option.member = text == "1";
    }
    for (const WholeOption& option : kWholes)
        ReadNumber(key, option, options);
    for (const DecimalOption& option : kDecimals)
        ReadNumber(key, option, options);
    return options;
}

// Every option, each write tried whatever the others did; false when one failed.
bool Write(CRegistryKey& key, const RecorderOptions& options)
{
    bool written = true;
    for (const SwitchOption& option : kSwitches)
        written = key.WriteString(kUserOptions, option.name, options.*option.member ? "1" : "0") &&
                  written;
    for (const WholeOption& option : kWholes)
        written = key.WriteString(kUserOptions, option.name,
                                  std::to_string(options.*option.member).c_str()) &&
                  written;
    for (const DecimalOption& option : kDecimals)
        written = key.WriteString(kUserOptions, option.name,
                                  NumberText(options.*option.member).c_str()) &&
                  written;
    return written;
}
} // namespace

RecorderOptions CRecorderOptionsStore::Load()
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKey);
    return Read(key);
}

bool CRecorderOptionsStore::Save(const RecorderOptions& options)
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKey);
    // Each value is its own write: where one fails, the options as they were go back, so
    // that a save told as failed leaves no mix of old and new. A value never stored goes
    // back as its default, which reads the same.
    const RecorderOptions before = Read(key);
    const bool written = Write(key, options);
    if (!written)
        Write(key, before);
    return Finish(key, written);
}

bool CRecorderOptionsStore::SaveStartOnSound(bool on)
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKey);
    return Finish(key, key.WriteString(kUserOptions, kStartOnSound, on ? "1" : "0"));
}

bool CRecorderOptionsStore::Finish(CRegistryKey& key, bool written)
{
    // Closing the last key is what makes the options durable.
    const bool closed = key.CloseKey();
    const bool saved = written && closed;
    RecordSave(key, saved, m_saveStatus, m_saveTrouble);
    return saved;
}
