// The device names the killed-writer test saves over and over: the save's number, padded to
// a size that spans several database pages, so that a kill can land inside a commit.
#pragma once

#include <cstdlib>
#include <string>

inline std::string ChurnName(long number, std::size_t size)
{
    std::string name = std::to_string(number) + ":";
    name.resize(size, static_cast<char>('a' + number % 26));
    return name;
}

// The number of a name that ChurnName made, or -1.
inline long ChurnNumber(const std::string& name, std::size_t size)
{
    const long number = std::strtol(name.c_str(), nullptr, 10);
    return name == ChurnName(number, size) ? number : -1;
}
