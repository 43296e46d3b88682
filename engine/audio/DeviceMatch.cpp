#include "engine/audio/DeviceMatch.h"

#include <cctype>

namespace
{
// Moves `at` past a run of decimal digits; false when there is none.
bool SkipDigits(std::string_view text, std::size_t& at)
{
    const std::size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0)
        ++at;
    return at > start;
}

// The library names an ALSA hardware device "card: device (hw:N,M)", and N is the card's
// index, which changes when cards are plugged in another order: the name without it.
std::string_view WithoutCardIndex(std::string_view name)
{
    const std::size_t open = name.rfind(" (hw:");
    if (open == std::string_view::npos)
        return name;
    std::size_t at = open + 5;
    if (SkipDigits(name, at) && at < name.size() && name[at] == ',' && SkipDigits(name, ++at) &&
        at + 1 == name.size() && name[at] == ')')
        return name.substr(0, open);
    return name;
}
} // namespace

int MatchDevice(std::span<const char* const> names, std::string_view wanted)
{
    int found = -1;
    // No early exit: of several devices with the name, the last one wins.
    for (std::size_t index = 0; index < names.size(); ++index)
    {
        if (names[index] != nullptr && std::string_view(names[index]) == wanted)
            found = int(index);
    }
    if (found >= 0)
        return found;

    // The same card under another index, when only one device fits: of two identical
    // cards, neither is a better guess.
    const std::string_view stem = WithoutCardIndex(wanted);
    if (stem.empty())
        return -1;
    int matches = 0;
    for (std::size_t index = 0; index < names.size(); ++index)
    {
        if (names[index] != nullptr && WithoutCardIndex(names[index]) == stem)
        {
            found = int(index);
            ++matches;
        }
    }
    return matches == 1 ? found : -1;
}
