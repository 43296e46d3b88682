// The words the Setup and Options windows show when the settings store did not keep a choice.
//
// The store's calls give a registry status and what lay behind it (RegStoreTrouble); the
// words for them are made here, in the app, as all words for failures are (EngineMessages.h).
#pragma once

#include "platform/core/String.h"
#include "platform/registry/Registry.h"

#include <string>

// Why the device settings were not stored, from the registry's `status` and what lay behind
// it.
CString SettingsNotSavedReason(LONG status, const RegStoreTrouble& trouble);
// The Setup window's message for it.
CString SettingsNotSavedMessage(LONG status, const RegStoreTrouble& trouble);
// The message when the recorder's options were not stored, for the same reasons.
CString OptionsNotSavedMessage(LONG status, const RegStoreTrouble& trouble);
// The words for a missing `folder` that is not made, since the folder above it is not the
// user's: shared by the store's and the journal's messages.
std::string NotMadeInOthersFolder(const std::string& folder);
