// Numbers as text, the same for the settings store and for the fields a user types in: read
// and written with a dot in the C locale, whatever the user's.
#pragma once

#include "platform/core/String.h"

#include <charconv>
#include <string>

// The whole text as a number of `Number`'s type, signed or not, no blanks and no '+'; false
// (`value` unchanged) for anything else. A negative zero reads as 0.
template <class Number>
bool ParseNumber(const char* begin, const char* end, Number& value)
{
    Number parsed{};
    const auto [stop, error] = std::from_chars(begin, end, parsed);
    if (begin == end || error != std::errc() || stop != end)
        return false;
    value = parsed + Number{};
    return true;
}

template <class Number>
bool ParseNumber(const CString& text, Number& value)
{
    const char* begin = text;
    return ParseNumber(begin, begin + text.GetLength(), value);
}

// The shortest text that reads back as `value`; "0" for either zero.
std::string NumberText(double value);
