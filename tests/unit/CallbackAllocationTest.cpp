// The callbacks run on the audio thread and must neither allocate nor wait for a lock. This
// executable replaces the global operator new, and its link wraps the C library's allocation
// and lock calls (see CMakeLists.txt), so that every one made while a run of calls is counted
// shows: in the callbacks' own code, in the C++ library's and in this file's.
#include "engine/audio/InputLevels.h"
#include "engine/audio/StreamCallbacks.h"
#include "engine/take/PreRoll.h"
#include "engine/take/SampleBuffer.h"
#include "engine/take/TakeEdit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <pthread.h>
#include <shared_mutex>
#include <vector>

// Counts heap allocations and lock calls inside a bracketed run and checks that the recording,
// playing, triggered and monitoring callbacks make none. The replaced operators new and the
// wrapped C functions report to one counter, which counts only while AllocationsAndLocksDuring has
// it switched on. The callback tests therefore build their buffers, takes and meters first, run
// the callbacks inside the bracket, and check results after it, because gtest's own allocations
// would count. At the end a table of single calls shows that the counter sees each kind once,
// without which a count of zero would prove little.
extern "C"
{
    // The linker's wrap option turns a reference to malloc into one to __wrap_malloc and binds
    // __real_malloc to the library's function. The wrappers must call these names: a plain malloc
    // inside __wrap_malloc would lead back to itself without end.
    void* __real_malloc(std::size_t size);
    void* __real_calloc(std::size_t count, std::size_t size);
    void* __real_realloc(void* memory, std::size_t size);
    int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
    int __real_pthread_mutex_trylock(pthread_mutex_t* mutex);
    int __real_pthread_rwlock_rdlock(pthread_rwlock_t* lock);
    int __real_pthread_rwlock_wrlock(pthread_rwlock_t* lock);
}

namespace
{
// Constant initial values make both ready before any dynamic initialisation. The operators below
// need that, since static objects and gtest's registration of the tests already allocate before
// main.
std::atomic<bool> g_counting{false};
std::atomic<long> g_calls{0};

// Reached from the replaced operators new and from the wrappers, so it must not allocate or lock
// itself: that would lead back here. A call made by another thread during the run counts too.
void Count()
{
    if (g_counting.load())
        ++g_calls;
}

// Counts here and then goes to __real_malloc, since std::malloc would pass through the wrapper and
// count one new twice. An alignment of 0 means that none was asked for. Null tells of failure; the
// caller decides whether to throw.
void* Allocate(std::size_t size, std::size_t alignment = 0)
{
    Count();
    // operator new must give a non-null pointer even for no bytes, while malloc(0) may return
    // null, which AllocateOrThrow would take for a failure.
    if (size == 0)
        size = 1;
    // malloc already aligns for max_align_t, so only a stricter alignment needs aligned_alloc. The
    // size is rounded up to a multiple of the alignment: 100 bytes at 64 become (100 + 63) / 64 *
    // 64 = 128.
    if (alignment > alignof(std::max_align_t))
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    return __real_malloc(size);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment = 0)
{
    void* memory = Allocate(size, alignment);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

// The allocations and locks that `run` makes.
long AllocationsAndLocksDuring(const std::function<void()>& run)
{
    // Turning a lambda into the std::function may allocate, but that happens at the call, before
    // the counter is reset and switched on. It goes off again before the result is read, so the
    // caller's checks are not counted.
    g_calls = 0;
    g_counting = true;
    run();
    g_counting = false;
    return g_calls.load();
}
} // namespace

extern "C"
{
    // A wrapper counts the attempt, whether or not it succeeds, and hands arguments and result
    // through unchanged. Freeing and unlocking are not counted, so a malloc with its free, or a
    // lock with its unlock, makes one.
    void* __wrap_malloc(std::size_t size)
    {
        Count();
        return __real_malloc(size);
    }
    void* __wrap_calloc(std::size_t count, std::size_t size)
    {
        Count();
        return __real_calloc(count, size);
    }
    void* __wrap_realloc(void* memory, std::size_t size)
    {
        Count();
        return __real_realloc(memory, size);
    }
    int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex)
    {
        Count();
        return __real_pthread_mutex_lock(mutex);
    }
    int __wrap_pthread_mutex_trylock(pthread_mutex_t* mutex)
    {
        Count();
        return __real_pthread_mutex_trylock(mutex);
    }
    int __wrap_pthread_rwlock_rdlock(pthread_rwlock_t* lock)
    {
        Count();
        return __real_pthread_rwlock_rdlock(lock);
    }
    int __wrap_pthread_rwlock_wrlock(pthread_rwlock_t* lock)
    {
        Count();
        return __real_pthread_rwlock_wrlock(lock);
    }
}

void* operator new(std::size_t size)
{
    return AllocateOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return AllocateOrThrow(size);
}
// The nothrow forms report failure by null and so use Allocate directly; a bad_alloc leaving a
// noexcept function would end the program.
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
// Memory from the operators above comes from malloc or aligned_alloc, and free takes both, so the
// delete forms can ignore the size and alignment they are given.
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

TEST_P(CallbackAllocationTest, AWholeTakeRecordedAndPlayedAllocatesAndLocksNothing)
{
    const RunCase& c = GetParam();
    constexpr int kFrames = 1024;
    constexpr int kFrameLimit = 44100;
    // Buffers are sized in samples, frames times channels. They are declared before the take that
    // points into them and so outlive it.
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
    const long calls = AllocationsAndLocksDuring(
        [&]
        {
            // Through to the full take, and once more on the full take.
            do
                ++recordCalls;
            // 44,100 frames in buffers of 1024 make 43 whole calls (44,032 frames) and a 44th with
            // room for 68, which ends the loop. A null input must fill the take in the same number
            // of calls.
            while (RecordCallback(c.withInput ? input.data() : nullptr, output.data(), kFrames,
                                  nullptr, 0, &take) == paContinue);
            // A full take must store nothing more: recorded is checked below to be exactly the
            // limit still.
            RecordCallback(input.data(), output.data(), kFrames, nullptr, 0, &take);
            take.position = 0;
            // The stream's clock, a buffer on at each call: the callback publishes the frame
            // heard from it.
            PaStreamCallbackTimeInfo clock{};
            const auto play = [&]
            {
                clock.currentTime += double(kFrames) / kFrameLimit;
                clock.outputBufferDacTime = clock.currentTime + 0.05;
                return PlayCallback(nullptr, output.data(), kFrames, &clock, 0, &take);
            };
            do
                ++playCalls;
            while (play() == paContinue);
            // One call beyond the end, at frame 44,100, which the upper half of the mark must show
            // below. After the 44th call alone it would show that buffer's start, 43 * 1024 =
            // 44,032.
            play();
        });

    EXPECT_EQ(calls, 0);
    EXPECT_EQ(recordCalls, 44);
    EXPECT_EQ(playCalls, 44);
    EXPECT_EQ(take.recorded.load(), kFrameLimit * c.channels);
    // A frame sits in the upper 32 bits and a second number in the lower, so one atomic load gives
    // two values from the same call.
    const std::uint64_t mark = take.heardMark.load();
    EXPECT_NE(mark, SampleBuffer::kNotHeard) << "the clock was read";
    EXPECT_EQ(mark >> 32, std::uint64_t(kFrameLimit)) << "the last call at the take's end";
    EXPECT_GT(mark & 0xFFFFFFFFu, 0u) << "heard after the first buffer";
}

INSTANTIATE_TEST_SUITE_P(Runs, CallbackAllocationTest,
                         testing::Values(RunCase{"stereo_with_input", 2, true},
                                         RunCase{"mono_with_input", 1, true},
                                         RunCase{"stereo_without_input", 2, false},
                                         RunCase{"mono_without_input", 1, false}),
                         [](const auto& info) { return info.param.name; });

// A range of an edited take, played through.
struct EditedRunCase
{
    const char* name;
    int channels;
    TakeEdit edit;
};

class EditedPlayAllocationTest : public testing::TestWithParam<EditedRunCase>
{
};

TEST_P(EditedPlayAllocationTest, ARangeOfTheEditedTakePlayedAllocatesAndLocksNothing)
{
    const EditedRunCase& c = GetParam();
    constexpr int kFrames = 1024;
    constexpr int kTakeFrames = 44100;
    std::vector<std::int16_t> storage(std::size_t(kTakeFrames) * c.channels, 3000);
    std::vector<std::int16_t> output(std::size_t(kFrames) * c.channels);
    SampleBuffer take;
    take.channels = c.channels;
    take.samples = storage.data();
    take.recorded.store(kTakeFrames * c.channels);
    // The take holds only the edit's address. gtest keeps the parameter alive for the whole test,
    // so the edit outlasts the playback.
    take.edit = &c.edit;
    // The range ends at 500 + 30,000 = 30,500, within the 39,000 frames between first and end of
    // the shorter edit, so playFrames and not the take's end stops the playback.
    take.playFrom = 500;
    take.playFrames = 30000;

    int playCalls = 0;
    PaStreamCallbackTimeInfo clock{};
    const long calls = AllocationsAndLocksDuring(
        [&]
        {
            const auto play = [&]
            {
                clock.currentTime += double(kFrames) / kTakeFrames;
                clock.outputBufferDacTime = clock.currentTime + 0.05;
                return PlayCallback(nullptr, output.data(), kFrames, &clock, 0, &take);
            };
            do
                ++playCalls;
            while (play() == paContinue);
        });

    EXPECT_EQ(calls, 0);
    // 30,000 frames: 29 whole buffers and one short.
    EXPECT_EQ(playCalls, 30);
    EXPECT_EQ(take.played.load(), 30000);
    // The mark counts from the range's start, without playFrom's 500: the 30th call begins at 29 *
    // 1024 = 29,696 and has the last 304 frames to play.
    EXPECT_EQ(take.heardMark.load() >> 32, std::uint64_t(29 * kFrames));
}

TakeEdit FadedLouder()
{
    TakeEdit edit;
    edit.first = 1000;
    edit.end = 40000;
    edit.fadeInFrames = 441;
    edit.fadeOutFrames = 4410;
    edit.gain = 1.7;
    edit.offsets = {12.5, -3};
    return edit;
}

TakeEdit TrimAlone()
{
    TakeEdit edit;
    edit.first = 100;
    edit.end = 44000;
    return edit;
}

INSTANTIATE_TEST_SUITE_P(Edits, EditedPlayAllocationTest,
                         testing::Values(EditedRunCase{"stereo_faded_louder", 2, FadedLouder()},
                                         EditedRunCase{"mono_faded_louder", 1, FadedLouder()},
                                         EditedRunCase{"stereo_trim_alone", 2, TrimAlone()}),
                         [](const auto& info) { return info.param.name; });

TEST(CallbackAllocation, WaitingForSoundAndTurningIntoTheTakeAllocatesAndLocksNothing)
{
    constexpr int kFrames = 1024;
    std::vector<std::int16_t> storage(44100 * 2);
    std::vector<std::int16_t> quiet(std::size_t(kFrames) * 2, 7);
    std::vector<std::int16_t> loud(std::size_t(kFrames) * 2, 9000);
    SampleBuffer take;
    take.frameLimit = 44100;
    take.channels = 2;
    take.capacity = 44100 * 2;
    take.samples = storage.data();
    PreRoll preRoll;
    ASSERT_TRUE(preRoll.Allocate(13230, 2));
    InputLevels levels;
    levels.Reset(2, 44100);
    TriggeredTake waiting;
    waiting.take = &take;
    waiting.preRoll = &preRoll;
    // Lies between the two inputs' levels: samples of 7 keep the callback waiting, samples of 9000
    // start the take.
    waiting.threshold = 184;
    waiting.levels = &levels;
    // Loud to the end: the quiet run is watched and never reached.
    waiting.stopAfterQuietFrames = 88200;

    int calls = 0;
    const long counted = AllocationsAndLocksDuring(
        [&]
        {
            // Long enough for the pre-roll to wrap, a call without input among them, then
            // sound, through to the full take.
            for (; calls < 40; ++calls)
                TriggeredRecordCallback(calls == 20 ? nullptr : quiet.data(), nullptr, kFrames,
                                        nullptr, 0, &waiting);
            do
                ++calls;
            // The first loud buffer itself goes into the take behind the pre-roll. Of the 30,870
            // frames left for sound, 30 calls bring 30,720 and the 31st the last 150.
            while (TriggeredRecordCallback(loud.data(), nullptr, kFrames, nullptr, 0, &waiting) ==
                   paContinue);
        });

    EXPECT_EQ(counted, 0);
    EXPECT_TRUE(waiting.started.load());
    EXPECT_EQ(take.recorded.load(), 44100 * 2);
    // 13,230 frames of pre-roll, then 30,870 of sound: 31 calls.
    EXPECT_EQ(calls, 40 + 31);
    // The meter had the 41 calls of the wait: 41,984 frames, 19 windows of 50 ms.
    EXPECT_EQ(levels.Windows(), 19u);
    // Sound begins at frame 40 * 1024 = 40,960 and the 19th window ends at 19 * 2205 = 41,895, so
    // a finished window already holds some of it.
    EXPECT_EQ(levels.Peak(0), 9000);
    EXPECT_FALSE(waiting.endedQuiet.load());
}

// Each kind of call that the counter must see, made once.
TEST(CallbackAllocation, TheMonitorCallbackAllocatesAndLocksNothing)
{
    constexpr int kFrames = 1024;
    std::vector<std::int16_t> input(std::size_t(kFrames) * 2, -9000);
    // Index 5 is the second channel's sample in frame 2, so only Peak(1) reaches 32,767, while the
    // first channel's -9000 reads as a magnitude of 9000. One such sample in each of the 100
    // buffers gives the 100 clipped; the call without input adds none.
    input[5] = INT16_MAX;
    InputLevels levels;
    levels.Reset(2, 44100);

    const long counted = AllocationsAndLocksDuring(
        [&]
        {
            for (int call = 0; call < 100; ++call)
                MonitorCallback(input.data(), nullptr, kFrames, nullptr, 0, &levels);
            MonitorCallback(nullptr, nullptr, kFrames, nullptr, 0, &levels);
        });

    EXPECT_EQ(counted, 0);
    // 101 calls of 1024 frames hold 46 whole windows of 2205; the last one's input is silence.
    EXPECT_EQ(levels.Windows(), 46u);
    EXPECT_EQ(levels.Peak(0), 9000);
    EXPECT_EQ(levels.Peak(1), 32767);
    EXPECT_EQ(levels.Clipped(), 100);
}

struct CountedCase
{
    const char* name;
    std::function<void()> call;
};

class AllocationCounterTest : public testing::TestWithParam<CountedCase>
{
};

TEST_P(AllocationCounterTest, CountsTheCallInTheRun)
{
    // Exactly 1 rules out both a kind of call that slips past the counter and one counted twice,
    // as new would be if it reached malloc through the wrapper.
    EXPECT_EQ(AllocationsAndLocksDuring(GetParam().call), 1);
}

// Writing the pointer to a volatile object makes it observable, so the compiler may not drop an
// allocation that is freed at once.
void* volatile g_kept = nullptr;
std::mutex g_mutex;
std::shared_mutex g_sharedMutex;

INSTANTIATE_TEST_SUITE_P(Calls, AllocationCounterTest,
                         testing::Values(CountedCase{"operator_new",
                                                     []
                                                     {
                                                         g_kept = ::operator new(16);
                                                         ::operator delete(g_kept);
                                                     }},
                                         CountedCase{"new_array",
                                                     []
                                                     {
                                                         g_kept = new char[16];
                                                         delete[] static_cast<char*>(g_kept);
                                                     }},
                                         CountedCase{"malloc",
                                                     []
                                                     {
                                                         g_kept = std::malloc(16);
                                                         std::free(g_kept);
                                                     }},
                                         CountedCase{"calloc",
                                                     []
                                                     {
                                                         g_kept = std::calloc(4, 4);
                                                         std::free(g_kept);
                                                     }},
                                         CountedCase{"realloc",
                                                     []
                                                     {
                                                         g_kept = std::realloc(nullptr, 16);
                                                         std::free(g_kept);
                                                     }},
                                         CountedCase{"mutex_lock",
                                                     []
                                                     {
                                                         std::lock_guard lock(g_mutex);
                                                     }},
                                         CountedCase{"mutex_try_lock",
                                                     []
                                                     {
                                                         if (g_mutex.try_lock())
                                                             g_mutex.unlock();
                                                     }},
                                         CountedCase{"shared_lock",
                                                     []
                                                     {
                                                         // libstdc++ builds std::shared_mutex on
                                                         // pthread_rwlock_t here, so this lock arrives at the
                                                         // rdlock wrapper and the unique_lock below at the
                                                         // wrlock one.
                                                         std::shared_lock lock(g_sharedMutex);
                                                     }},
                                         CountedCase{"unique_lock_of_a_shared_mutex",
                                                     []
                                                     {
                                                         std::unique_lock lock(g_sharedMutex);
                                                     }}),
                         [](const auto& info) { return info.param.name; });
} // namespace
