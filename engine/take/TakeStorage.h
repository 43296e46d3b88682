// TakeStorage: owns the samples of one take.
//
// Allocation can fail without a throw, so that a take that cannot be had is refused and the
// last one kept. The samples are not cleared: a long limit costs only the pages a recording
// actually fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TakeStorage
{
public:
    TakeStorage() = default;
    // Room for `samples` samples, or an empty storage when there is not enough memory.
    static TakeStorage Allocate(std::size_t samples);

    explicit operator bool() const { return m_samples != nullptr; }
    std::int16_t* Get() const { return m_samples.get(); }

private:
    std::unique_ptr<std::int16_t[]> m_samples;
};
