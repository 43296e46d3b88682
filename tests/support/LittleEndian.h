// A file's bytes and the little-endian fields the tests read from them: the WAV and journal
// headers, raw 16-bit samples. A field past the end throws std::out_of_range, so a short
// file fails the test that reads it rather than reading beyond it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace fixtures
{
using Bytes = std::vector<unsigned char>;

// Every byte of the file. Throws std::runtime_error when it cannot be read.
inline Bytes FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline std::uint16_t Le16(const Bytes& bytes, std::size_t at)
{
    return std::uint16_t(bytes.at(at) | bytes.at(at + 1) << 8);
}

inline std::uint32_t Le32(const Bytes& bytes, std::size_t at)
{
    return Le16(bytes, at) | std::uint32_t(Le16(bytes, at + 2)) << 16;
}
} // namespace fixtures
