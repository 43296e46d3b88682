// Faults the real store cannot be made to show on demand: a flush that fails, a write that
// fails for one value (a device name or an option), a value that grows between the size query and
// the data query. The linker routes the wrapper's calls through the functions below (--wrap), which
// pass them on to the real calls unless told otherwise.
#include "setup/DeviceSettings.h"
#include "setup/RecorderOptionsStore.h"
#include "setup/RegistryKey.h"
#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// With --wrap, the linker binds a __real_ name to the original function and sends calls of the
// plain name to the __wrap_ one. C linkage keeps the names unmangled so that they match. The
// linker does not compare parameter lists, so these have to agree with the API by hand.
extern "C"
{
    LONG __real_RegFlushKey(HKEY hKey);
    LONG __real_RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                              PHKEY phkResult);
    LONG __real_RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                               const BYTE* lpData, DWORD cbData);
    LONG __real_RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                 LPBYTE lpData, LPDWORD lpcbData);
}

namespace
{
// What the wrapped calls should do and a log of what they were asked. A default-constructed Faults
// lets the calls through unchanged.
struct Faults
{
    LONG flushResult = ERROR_SUCCESS;
    // What an open for querying only (the wrapper's probe for an existing key) returns.
    LONG probeResult = ERROR_SUCCESS;
    // The exact name of the value whose writes return ERROR_DISK_FULL; writes of other names go
    // through.
    std::string failSetOf;
    // Stored into the value after its size was asked for.
    Bytes growAfterSizeQuery;
    // Entries in call order: "flush", "set <name>", "size <name>" or "data <name>". Opens are not
    // logged.
    std::vector<std::string> calls;
};

// Global because the wrapped functions have the API's fixed signatures and no other way to be
// told. The tests share it, so the fixture resets it around each of them.
Faults faults;
} // namespace

extern "C"
{
    LONG __wrap_RegFlushKey(HKEY hKey)
    {
        // Logged before the fault is applied, so a refused call shows in the log too.
        faults.calls.push_back("flush");
        return faults.flushResult != ERROR_SUCCESS ? faults.flushResult : __real_RegFlushKey(hKey);
    }

    LONG __wrap_RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                              PHKEY phkResult)
    {
        // Only an open asking for exactly KEY_QUERY_VALUE is taken for the probe. Opens with other
        // rights still reach the store, so the probe can fail while the key itself can be opened.
        if (samDesired == KEY_QUERY_VALUE && faults.probeResult != ERROR_SUCCESS)
        {
            *phkResult = nullptr;
            return faults.probeResult;
        }
        return __real_RegOpenKeyExA(hKey, lpSubKey, ulOptions, samDesired, phkResult);
    }

    LONG __wrap_RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                               const BYTE* lpData, DWORD cbData)
    {
        // The name is joined to a std::string, so it must not be null.
        faults.calls.push_back(std::string("set ") + lpValueName);
        if (faults.failSetOf == lpValueName)
            return ERROR_DISK_FULL;
        return __real_RegSetValueExA(hKey, lpValueName, Reserved, dwType, lpData, cbData);
    }

    LONG __wrap_RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                 LPBYTE lpData, LPDWORD lpcbData)
    {
        // A null data pointer marks the query that only asks for the size.
        faults.calls.push_back(std::string(lpData == nullptr ? "size " : "data ") + lpValueName);
        // Taken before the value grows, so the caller gets the old size with the old status and
        // its next query meets more data than it made room for.
        const LONG status =
            __real_RegQueryValueExA(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData);
        // The real function is called directly, which keeps this write out of the log and away
        // from failSetOf.
        if (lpData == nullptr && !faults.growAfterSizeQuery.empty())
            __real_RegSetValueExA(hKey, lpValueName, 0, REG_SZ, faults.growAfterSizeQuery.data(),
                                  DWORD(faults.growAfterSizeQuery.size()));
        return status;
    }
}

namespace
{
constexpr const char* kPath = "SOFTWARE\\Pelto\\Setup";

class RegistryFaultTest : public TempRegistry
{
protected:
    // Cleared before the base sets up, so that no fault of an earlier test reaches the base's own
    // work.
    void SetUp() override
    {
        faults = Faults();
        TempRegistry::SetUp();
    }
    // Cleared first here as well, so that the clean-up runs without the test's faults.
    void TearDown() override
    {
        faults = Faults();
        TempRegistry::TearDown();
    }
};

struct FlushCase
{
    const char* name;
    // Also the expected outcome: the key and its value must be there afterwards exactly when they
    // were there before.
    bool existedBefore;
    LONG probeResult; // ERROR_SUCCESS: the probe runs as it is
};

class FailedFlush : public RegistryFaultTest, public testing::WithParamInterface<FlushCase>
{
};

TEST_P(FailedFlush, CreateKeyFailsHoldingNothingAndDeletesOnlyAKeyItCreated)
{
    if (GetParam().existedBefore)
        SetValue(HKEY_LOCAL_MACHINE, kPath, "Kept", REG_SZ, {0});
    // Armed only after the key above was stored, so the preparation is not affected.
    faults.flushResult = ERROR_REGISTRY_IO_FAILED;
    faults.probeResult = GetParam().probeResult;

    // A null path leaves the object without a key, so what the checks below find is the work of
    // CreateKey alone.
    CRegistryKey key(HKEY_LOCAL_MACHINE, nullptr);
    EXPECT_FALSE(key.CreateKey(HKEY_LOCAL_MACHINE, kPath));
    EXPECT_EQ(RegCountOpenKeys(), 0u);
    EXPECT_FALSE(key.WriteString("UserSetup", "Value", "x"));

    // In the busy row the probe could not tell whether the key existed. Deleting it after the
    // failed flush would lose the value "Kept", so only a key known to be new may be removed.
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, kPath), GetParam().existedBefore);
    EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, kPath, "Kept").has_value(), GetParam().existedBefore);
}

INSTANTIATE_TEST_SUITE_P(Keys, FailedFlush,
                         testing::Values(FlushCase{"key_created_by_the_call", false, ERROR_SUCCESS},
                                         FlushCase{"key_existed_before", true, ERROR_SUCCESS},
                                         // A store too busy to say is no proof of absence.
                                         FlushCase{"existing_key_the_probe_could_not_open", true,
                                                   ERROR_BUSY}),
                         [](const testing::TestParamInfo<FlushCase>& info)
                         { return info.param.name; });

TEST_F(RegistryFaultTest, OpeningAMissingKeyWhoseFlushFailsLeavesNoKeyAndLoadsDefaults)
{
    // The missing key is created on opening, and that is what brings in the flush. When it fails,
    // the new key is removed again and the names fall back to "NONE".
    faults.flushResult = ERROR_REGISTRY_IO_FAILED;
    const CDeviceSettings settings;
    EXPECT_EQ(settings.GetInputDevice(), "NONE");
    EXPECT_EQ(settings.GetOutputDevice(), "NONE");
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kPath));
}

TEST_F(RegistryFaultTest, AnExistingKeyIsOpenedWithoutCreatingOrFlushing)
{
    SetValue(HKEY_LOCAL_MACHINE, kPath, "Kept", REG_SZ, {0});
    // Armed as a trap: an open that flushed would fail, and the write below with it.
    faults.flushResult = ERROR_REGISTRY_IO_FAILED;
    faults.calls.clear();
    CRegistryKey key(HKEY_LOCAL_MACHINE, kPath);
    EXPECT_TRUE(key.WriteString("UserSetup", "Value", "x"));
    // The single entry shows that opening the existing key went without a flush.
    EXPECT_EQ(faults.calls, std::vector<std::string>{"set Value"});
}

TEST_F(RegistryFaultTest, SavingWritesInputThenOutputAndAFailedWriteStopsNothing)
{
    CDeviceSettings settings;
    settings.SetInputDevice("Mic");
    settings.SetOutputDevice("Speakers");
    faults.failSetOf = "InputDevice";
    // Drops what constructing the settings logged, so that only the save is compared.
    faults.calls.clear();

    settings.SaveToRegistry();

    EXPECT_EQ(faults.calls, (std::vector<std::string>{"set InputDevice", "set OutputDevice"}));
    EXPECT_FALSE(GetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pelto\\Setup\\UserSetup", "InputDevice"));
    EXPECT_TRUE(GetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pelto\\Setup\\UserSetup", "OutputDevice"));
    // The names in memory stay as set, although one of them did not reach the store.
    EXPECT_EQ(settings.GetInputDevice(), "Mic");
    EXPECT_EQ(settings.GetOutputDevice(), "Speakers");
}

TEST_F(RegistryFaultTest, AnOptionsSaveThatFailsForOneValueLeavesTheStoredOptionsAsTheyWere)
{
    RecorderOptions before;
    before.preRollMs = 700;
    before.trimThresholdDbfs = -55.5;
    ASSERT_TRUE(CRecorderOptionsStore().Save(before));
    RecorderOptions wanted;
    wanted.preRollMs = 999;
    wanted.startOnSound = true;
    wanted.silenceSeconds = 5;
    wanted.trimThresholdDbfs = -20;
    // One failing value in the middle of the options is enough to fail the whole save.
    faults.failSetOf = "SilenceSeconds";

    CRecorderOptionsStore store;
    EXPECT_FALSE(store.Save(wanted));
    // The status is the code the refused write returned, passed on unchanged.
    EXPECT_EQ(store.GetSaveStatus(), ERROR_DISK_FULL);

    // Lifts the fault before the check. Values changed before the failure must have been put back,
    // so preRollMs reads 700 again and not 999.
    faults = Faults();
    EXPECT_EQ(CRecorderOptionsStore().Load(), before);
}

TEST_F(RegistryFaultTest, LoadingReadsInputThenOutputSizeBeforeData)
{
    CDeviceSettings settings;
    settings.SetInputDevice("Mic");
    settings.SetOutputDevice("Speakers");
    settings.SaveToRegistry();
    faults.calls.clear();

    settings.LoadFromRegistry();

    // The window's layout after the names, in the same session; never stored, it is only
    // asked for.
    EXPECT_EQ(faults.calls,
              (std::vector<std::string>{"size InputDevice", "data InputDevice", "size OutputDevice",
                                        "data OutputDevice", "size WindowWidth",
                                        "size WindowHeight", "size LaneScale"}));
}

TEST_F(RegistryFaultTest, AValueThatGrowsBetweenTheTwoQueriesReadsAsTheDefault)
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, kPath);
    ASSERT_TRUE(key.WriteString("UserSetup", "Value", "Mic"));
    // The count of 19 takes in the literal's terminating zero. The size query reports the 4 bytes
    // of "Mic", and the data query then finds 19.
    faults.growAfterSizeQuery = BytesOf(std::string("A much longer name", 19));

    // The default is returned rather than a cut-off text or a second attempt at the new size.
    EXPECT_EQ(key.ReadString("UserSetup", "Value", "NONE"), "NONE");
    EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pelto\\Setup\\UserSetup", "Value")->data,
              faults.growAfterSizeQuery)
        << "nothing is written in its place";
}
} // namespace
