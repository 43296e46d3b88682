/*
 * Makes 16-bit test signals, stores and reloads them as headerless files, and finds where two
 * signals part or where sound begins. Samples are interleaved: channel c of frame f sits at f *
 * channels + c. The byte order of the files is spelled out in the code, so it does not depend on
 * the machine.
 */
#include "tests/support/TestSignal.h"

#include "tests/support/LittleEndian.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace testsignal
{

std::vector<std::int16_t> Ramp(std::int64_t frames, int channels, std::int16_t first)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames * channels));
    // Counted unsigned, where overflow is defined to wrap: 32767 is followed by 32768, which the
    // cast turns into -32768.
    auto value = static_cast<std::uint16_t>(first);
    for (std::int16_t& sample : samples)
        sample = static_cast<std::int16_t>(value++);
    return samples;
}

std::vector<std::int16_t> Sines(std::int64_t frames, int channels, double hz)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames * channels));
    for (std::int64_t frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < channels; ++channel)
        {
            // At frame 0 the phase is 0 and the cosine 1, so every channel begins at 16000.
            const double phase =
                2 * std::numbers::pi * hz * (channel + 1) * double(frame) / kSampleRate;
            samples[static_cast<std::size_t>(frame * channels + channel)] =
                static_cast<std::int16_t>(std::lround(16000 * std::cos(phase)));
        }
    return samples;
}

void WriteRaw(const std::string& path, const std::vector<std::int16_t>& samples)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    std::vector<char> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        const auto value = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<char>(value & 0xff);
        bytes[2 * i + 1] = static_cast<char>(value >> 8);
    }
    file.write(bytes.data(), std::streamsize(bytes.size()));
    // Closed before the check, because a write error may show only when the buffered bytes are
    // flushed.
    file.close();
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::int16_t> ReadRaw(const std::string& path)
{
    const fixtures::Bytes bytes = fixtures::FileBytes(path);
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(fixtures::Le16(bytes, 2 * i));
    return samples;
}

std::int64_t FirstDifference(const std::int16_t* a, const std::int16_t* b, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i)
        if (a[i] != b[i])
            return i;
    return -1;
}

std::int64_t FirstSound(const std::vector<std::int16_t>& samples)
{
    std::int64_t i = 0;
    while (i < std::int64_t(samples.size()) && samples[std::size_t(i)] == 0)
        ++i;
    return i;
}

} // namespace testsignal
