/*
 * Formats a double as locale-independent text.
 */
#include "platform/core/NumberText.h"

std::string NumberText(double value)
{
    char text[32];
    // Adding 0.0 turns -0.0 into +0.0, which prints without a sign.
    const auto [stop, error] = std::to_chars(text, text + sizeof text, value + 0.0);
    return error == std::errc() ? std::string(text, stop) : std::string();
}
