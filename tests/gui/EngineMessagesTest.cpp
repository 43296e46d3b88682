// The recorder's words for every failure of the engine: each code of the audio library's
// range, as the engine keeps it and the window tells it, and the reasons a save gives.
#include "app/EngineMessages.h"

#include "tests/support/EngineFixtures.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestMount.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using fixtures::SetUpTake;

struct LibraryCase
{
    const char* name;
    PaError error;
    const char* message;
};

class LibraryFailureMessage : public fixtures::FakeLibraryTest,
                              public testing::WithParamInterface<LibraryCase>
{
};

// The library refuses the start of a take with the code; the engine keeps it and Record's
// message gives the library's own text for it.
TEST_P(LibraryFailureMessage, RecordTellsTheLibrarysTextForTheCode)
{
    // The session, the take and the recording are set up without trouble first, so the only thing
    // left to fail is the start of the stream.
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    SetUpTake(engine, 2, 1);
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    // Makes the next call of the named library function fail with this code. It is set after
    // PrepareRecording so that only the start below meets it.
    fakepa::State().failNext["Pa_StartStream"] = GetParam().error;
    ASSERT_FALSE(engine.StartRecording());
    // The engine has to note that the library was the cause, besides keeping the code, since the
    // message is made from the engine's state after the call.
    EXPECT_EQ(engine.LastFailure(), CAudioEngine::Failure::Library);
    // Turned into a std::string so that the contents are compared and not the addresses. For
    // paTimedOut the result is "Error Wait timed out".
    EXPECT_EQ(std::string(EngineFailureMessage(EngineStep::Record, engine)), GetParam().message);
}

// Each row is named after its constant, so a failing test names the code at once. A new code needs
// a row with the library's exact wording. The row for the unanticipated host error expects the
// general text alone, with no detail from the host added.
INSTANTIATE_TEST_SUITE_P(
    Codes, LibraryFailureMessage,
    testing::Values(
        LibraryCase{"paNotInitialized", paNotInitialized, "Error PortAudio not initialized"},
        LibraryCase{"paUnanticipatedHostError", paUnanticipatedHostError,
                    "Error Unanticipated host error"},
        LibraryCase{"paInvalidChannelCount", paInvalidChannelCount,
                    "Error Invalid number of channels"},
        LibraryCase{"paInvalidSampleRate", paInvalidSampleRate, "Error Invalid sample rate"},
        LibraryCase{"paInvalidDevice", paInvalidDevice, "Error Invalid device"},
        LibraryCase{"paInvalidFlag", paInvalidFlag, "Error Invalid flag"},
        LibraryCase{"paSampleFormatNotSupported", paSampleFormatNotSupported,
                    "Error Sample format not supported"},
        LibraryCase{"paBadIODeviceCombination", paBadIODeviceCombination,
                    "Error Illegal combination of I/O devices"},
        LibraryCase{"paInsufficientMemory", paInsufficientMemory, "Error Insufficient memory"},
        LibraryCase{"paBufferTooBig", paBufferTooBig, "Error Buffer too big"},
        LibraryCase{"paBufferTooSmall", paBufferTooSmall, "Error Buffer too small"},
        LibraryCase{"paNullCallback", paNullCallback, "Error No callback routine specified"},
        LibraryCase{"paBadStreamPtr", paBadStreamPtr, "Error Invalid stream pointer"},
        LibraryCase{"paTimedOut", paTimedOut, "Error Wait timed out"},
        LibraryCase{"paInternalError", paInternalError, "Error Internal PortAudio error"},
        LibraryCase{"paDeviceUnavailable", paDeviceUnavailable, "Error Device unavailable"},
        LibraryCase{"paIncompatibleHostApiSpecificStreamInfo",
                    paIncompatibleHostApiSpecificStreamInfo,
                    "Error Incompatible host API specific stream info"},
        LibraryCase{"paStreamIsStopped", paStreamIsStopped, "Error Stream is stopped"},
        LibraryCase{"paStreamIsNotStopped", paStreamIsNotStopped, "Error Stream is not stopped"},
        LibraryCase{"paInputOverflowed", paInputOverflowed, "Error Input overflowed"},
        LibraryCase{"paOutputUnderflowed", paOutputUnderflowed, "Error Output underflowed"},
        LibraryCase{"paHostApiNotFound", paHostApiNotFound, "Error Host API not found"},
        LibraryCase{"paInvalidHostApi", paInvalidHostApi, "Error Invalid host API"},
        LibraryCase{"paCanNotReadFromACallbackStream", paCanNotReadFromACallbackStream,
                    "Error Can't read from a callback stream"},
        LibraryCase{"paCanNotWriteToACallbackStream", paCanNotWriteToACallbackStream,
                    "Error Can't write to a callback stream"},
        LibraryCase{"paCanNotReadFromAnOutputOnlyStream", paCanNotReadFromAnOutputOnlyStream,
                    "Error Can't read from an output only stream"},
        LibraryCase{"paCanNotWriteToAnInputOnlyStream", paCanNotWriteToAnInputOnlyStream,
                    "Error Can't write to an input only stream"},
        LibraryCase{"paIncompatibleStreamHostApi", paIncompatibleStreamHostApi,
                    "Error Incompatible stream host API"},
        LibraryCase{"paBadBufferPtr", paBadBufferPtr, "Error Bad buffer pointer"}),
    [](const auto& info) { return std::string(info.param.name); });

class EngineStepMessage : public fixtures::FakeLibraryTest
{
};

// Each step leads its message with its own words, and the code is the one that step met.
TEST_F(EngineStepMessage, EachStepLeadsWithItsOwnWords)
{
    // One engine goes through all the steps, so each message must come from the latest failure and
    // not from one kept from an earlier step.
    CAudioEngine engine;
    // The set failure is used up by one call, which is why the same OpenSession succeeds when it
    // is tried again below.
    fakepa::State().failNext["Pa_Initialize"] = paInternalError;
    ASSERT_FALSE(engine.OpenSession());
    EXPECT_EQ(std::string(EngineFailureMessage(EngineStep::OpenSession, engine)),
              "Error initializing audio engine - Internal PortAudio error");

    ASSERT_TRUE(engine.OpenSession());
    // No failure is set for this step. Nothing has been prepared for playing, so there is no
    // stream to start, and the engine reports the library's code for an invalid stream pointer.
    ASSERT_FALSE(engine.StartPlayback());
    EXPECT_EQ(std::string(EngineFailureMessage(EngineStep::Play, engine)),
              "Can't start playback. Error - Invalid stream pointer");

    SetUpTake(engine, 1, 1);
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    ASSERT_TRUE(engine.StartRecording());
    // Set only once the recording runs, so that the failure falls on the stop.
    fakepa::State().failNext["Pa_StopStream"] = paTimedOut;
    ASSERT_FALSE(engine.StopRecording());
    // Stop puts only "Error" and a blank before the library's text, as Record does. Opening the
    // session and playing have longer openings that end in a dash.
    EXPECT_EQ(std::string(EngineFailureMessage(EngineStep::Stop, engine)), "Error Wait timed out");
}

struct SaveCase
{
    const char* name;
    // Below the scratch folder.
    std::string path;
    // "$FOLDER" stands for the scratch folder.
    const char* message;
    // TMPDIR below the scratch folder, where a take for a FIFO is made; none for as it is.
    const char* takeFolder = nullptr;
    // Then a file system of 64 kB there, which a second of stereo does not fit.
    bool smallTakeFolder = false;
};

class SaveFailureMessageTest : public fixtures::FakeLibraryTest,
                               public testing::WithParamInterface<SaveCase>
{
protected:
    void TearDown() override
    {
        m_takeFolder.reset();
        fixtures::FakeLibraryTest::TearDown();
    }

    fixtures::ScratchFolder m_folder;
    // Unmounted before the folder goes.
    std::unique_ptr<fixtures::TestMount> m_smallDisk;
    std::optional<fixtures::ScopedVariable> m_takeFolder;
};

// A save that cannot reach its path gives the system's reason for it, after the folder where
// it went wrong when that is not the path's.
TEST_P(SaveFailureMessageTest, GivesTheSystemsReason)
{
    const SaveCase& c = GetParam();
    const std::filesystem::path& folder = m_folder.Path();
    ASSERT_TRUE(std::filesystem::create_directory(folder / "folder"));
    std::ofstream(folder / "file");
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    CAudioEngine engine;
    // As the window sets it at its start.
    engine.SetChannels(2);
    if (c.smallTakeFolder)
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "skipped: mounting a file system needs root";
        m_smallDisk = fixtures::SmallDisk(folder / c.takeFolder);
        ASSERT_EQ(m_smallDisk->Refusal(), "");
        ASSERT_TRUE(engine.OpenSession());
        ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 44100));
    }
    if (c.takeFolder != nullptr)
        m_takeFolder.emplace("TMPDIR", (folder / c.takeFolder).c_str());
    const std::string path = (folder / c.path).string();
    // A FIFO with no reader: a save that opened it would wait here for good.
    const bool saved = engine.SaveWav(path.c_str());
    engine.CloseSession();
    ASSERT_FALSE(saved);
    std::string message = c.message;
    if (const std::size_t at = message.find("$FOLDER"); at != std::string::npos)
        message.replace(at, 7, folder.string());
    EXPECT_EQ(std::string(SaveFailureMessage(engine)), message);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SaveFailureMessageTest,
    testing::Values(
        SaveCase{"missing_folder", "missing/take.wav",
                 "Error saving WAV file - No such file or directory"},
        SaveCase{"below_a_file", "file/take.wav", "Error saving WAV file - Not a directory"},
        SaveCase{"name_too_long", "folder/" + std::string(300, 'x') + ".wav",
                 "Error saving WAV file - File name too long"},
        SaveCase{"fifo_whose_take_folder_is_missing", "fifo",
                 "Error saving WAV file - $FOLDER/missing: No such file or directory", "missing"},
        SaveCase{"fifo_whose_take_folder_is_a_file", "fifo",
                 "Error saving WAV file - $FOLDER/file: Not a directory", "file"},
        SaveCase{"fifo_whose_take_folder_is_full", "fifo",
                 "Error saving WAV file - $FOLDER/small: No space left on device", "small", true}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
