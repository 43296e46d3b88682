// The callbacks run on the audio thread and must not allocate. This executable replaces the
// global operator new so that every allocation made while a run of calls is counted shows.
#include "engine/SampleBuffer.h"
#include "engine/StreamCallbacks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

namespace
{
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void* Allocate(std::size_t size, std::size_t alignment = 0)
{
    if (g_counting.load())
        ++g_allocations;
    if (size == 0)
        size = 1;
    if (alignment > alignof(std::max_align_t))
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    return std::malloc(size);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment = 0)
{
    void* memory = Allocate(size, alignment);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

long AllocationsDuring(const std::function<void()>& run)
{
    g_allocations = 0;
    g_counting = true;
    run();
    g_counting = false;
    return g_allocations.load();
}
} // namespace

void* operator new(std::size_t size)
{
    return AllocateOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return AllocateOrThrow(size, std::size_t(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return AllocateOrThrow(size, std::size_t(alignment));
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}

namespace
{
struct RunCase
{
    const char* name;
    int channels;
    bool withInput;
};

class CallbackAllocationTest : public testing::TestWithParam<RunCase>
{
};

TEST_P(CallbackAllocationTest, AWholeTakeRecordedAndPlayedAllocatesNothing)
{
    const RunCase& c = GetParam();
    constexpr int kFrames = 1024;
    constexpr int kFrameLimit = 44100;
    std::vector<std::int16_t> storage(std::size_t(kFrameLimit) * c.channels);
    std::vector<std::int16_t> input(std::size_t(kFrames) * c.channels, 7);
    std::vector<std::int16_t> output(std::size_t(kFrames) * c.channels);
    SampleBuffer take;
    take.frameLimit = kFrameLimit;
    take.channels = c.channels;
    take.capacity = kFrameLimit * c.channels;
    take.samples = storage.data();

    int recordCalls = 0;
    int playCalls = 0;
    const long allocations = AllocationsDuring(
        [&]
        {
            // Through to the full take, and once more on the full take.
            do
                ++recordCalls;
            while (RecordCallback(c.withInput ? input.data() : nullptr, output.data(), kFrames,
                                  nullptr, 0, &take) == paContinue);
            RecordCallback(input.data(), output.data(), kFrames, nullptr, 0, &take);
            take.position = 0;
            do
                ++playCalls;
            while (PlayCallback(nullptr, output.data(), kFrames, nullptr, 0, &take) == paContinue);
            PlayCallback(nullptr, output.data(), kFrames, nullptr, 0, &take);
        });

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(recordCalls, 44);
    EXPECT_EQ(playCalls, 44);
    EXPECT_EQ(take.recorded.load(), kFrameLimit * c.channels);
}

INSTANTIATE_TEST_SUITE_P(Runs, CallbackAllocationTest,
                         testing::Values(RunCase{"stereo_with_input", 2, true},
                                         RunCase{"mono_with_input", 1, true},
                                         RunCase{"stereo_without_input", 2, false},
                                         RunCase{"mono_without_input", 1, false}),
                         [](const auto& info) { return info.param.name; });

TEST(AllocationCounterTest, CountsAnAllocationInTheRun)
{
    void* volatile kept = nullptr;
    EXPECT_EQ(AllocationsDuring([&] { kept = ::operator new(16); }), 1);
    ::operator delete(kept);
    std::vector<int>* volatile vector = nullptr;
    EXPECT_EQ(AllocationsDuring([&] { vector = new std::vector<int>(100); }), 2);
    delete vector;
}
} // namespace
