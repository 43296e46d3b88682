// Which listed device a stored device name means.
#pragma once

#include <span>
#include <string_view>

// The index in `names` (the library's device names in its order; nullptr for a device it
// cannot describe) of the device called `wanted`, or -1 for none. The whole name byte for
// byte first, the last of several winning; else the one device whose name is the same once a
// trailing " (hw:N,M)" is taken off both, since ALSA numbers cards in the order they appear.
int MatchDevice(std::span<const char* const> names, std::string_view wanted);
