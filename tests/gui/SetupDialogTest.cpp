// The Setup window and the recorder window's device steps, over the fake audio library and
// a fresh registry store.
#include "tests/gui/RecorderWindowFixture.h"
#include "tests/support/StoreHolder.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace
{
// Four quoted fields in the shape the fixture's `Quoted` builds. The third is a relative file
// name, so it resolves in the fresh "work" folder that SetUp makes current.
const char* const kLine = "\"a\" \"b\" \"take.wav\" \"d\"";

// Reaches the Setup window from outside, through Qt: the window by its object name, its controls
// by "id_" and their resource number. `SetupShowing` copes with a missing window, but `List`,
// `Items` and `Press` dereference what they find, so they belong inside the steps of a `Run`,
// while the recorder window and its Setup window exist. Tests write the store before `Run`, act in
// the steps, and read the store back with `StoredNames`.
class SetupDialogTest : public RecorderWindowTest
{
protected:
    static QWidget* SetupWindow()
    {
        // `topLevelWidgets` also lists hidden windows and windows that have a parent, so Setup is
        // found whether it shows or not; null means it does not exist.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == QLatin1String("dialog_140"))
                return window;
        return nullptr;
    }
    static bool SetupShowing() { return SetupWindow() != nullptr && SetupWindow()->isVisible(); }
    static QComboBox* List(int id)
    {
        // `findChild` gives null when the number or the widget type does not match, and the
        // callers do not check for it.
        return SetupWindow()->findChild<QComboBox*>(QStringLiteral("id_%1").arg(id));
    }
    static QStringList Items(int id)
    {
        // Texts come in row order, so a comparison with a list checks the sorting and the
        // duplicates along with the content.
        QStringList items;
        for (int i = 0; i < List(id)->count(); ++i)
            items << List(id)->itemText(i);
        return items;
    }
    static void Press(int id)
    {
        // `click` does nothing on a disabled button. Otherwise the handler has run when it
        // returns, so a test can check the result on the next line.
        SetupWindow()->findChild<QPushButton*>(QStringLiteral("id_%1").arg(id))->click();
    }

    // A pair of names compared as a whole. The members are `std::string`, so `==` compares the
    // bytes and not pointers.
    struct Stored
    {
        std::string input;
        std::string output;
        friend bool operator==(const Stored&, const Stored&) = default;
    };
    static Stored StoredNames()
    {
        // A new settings object, not the one the recorder window holds, so the result shows what
        // was saved and not what the window has in memory. The names are copied into strings
        // before `settings` goes away.
        CDeviceSettings settings;
        return {settings.GetInputDevice().operator const char*(),
                settings.GetOutputDevice().operator const char*()};
    }
};

// One stored pair of names and whether Setup is expected to show for it; shared by the start tests
// and the session failure tests.
struct ShowCase
{
    // Becomes part of the test's name, so it must be unique in its suite and made of letters,
    // digits and underscores.
    const char* name;
    const char* input;
    const char* output;
    bool shown;
};

// `WithParamInterface` adds `GetParam` to a fixture that already has its base class.
class SetupAtStartTest : public SetupDialogTest, public testing::WithParamInterface<ShowCase>
{
};

TEST_P(SetupAtStartTest, ShowsWithTheRecorderOnlyWhileAChoiceIsUnset)
{
    // Replaces the complete choice that SetUp stored. It must come before `Run`, since the window
    // decides at start whether Setup shows.
    StoreDevices(GetParam().input, GetParam().output);
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            // An ASSERT, because the helpers used below would dereference null if the window were
            // missing.
            ASSERT_NE(SetupWindow(), nullptr) << "created hidden or shown, it exists";
            EXPECT_EQ(SetupShowing(), GetParam().shown);
            // Both lists hold every device and no selection, whatever is stored.
            EXPECT_EQ(Items(IDC_INPUT_DEVICE), (QStringList{"default", "Line In"}));
            EXPECT_EQ(Items(IDC_OUTPUT_DEVICE), (QStringList{"default", "Line In"}));
            for (int id : {IDC_INPUT_DEVICE, IDC_OUTPUT_DEVICE})
            {
                // Index and text are checked apart: the boxes are editable, so one could show a
                // text while no row is selected.
                EXPECT_EQ(List(id)->currentIndex(), -1);
                EXPECT_EQ(List(id)->currentText(), "");
            }
            // Closing the recorder window ends the modal loop, which lets `Run` return.
            Click(d, IDCANCEL);
        });
}

// SetUp lists the devices "default" and "Line In". A pair such as "Line In" and "default" matches
// both and keeps Setup hidden; one name that is "NONE", empty or unknown is enough to show it.
INSTANTIATE_TEST_SUITE_P(
    StoredChoices, SetupAtStartTest,
    testing::Values(ShowCase{"both_existing_devices", "Line In", "default", false},
                    ShowCase{"input_none", "NONE", "default", true},
                    ShowCase{"output_none", "default", "NONE", true},
                    ShowCase{"input_empty", "", "default", true},
                    ShowCase{"output_empty", "default", "", true},
                    // A name of no device is a choice that is gone: it is made again.
                    ShowCase{"lower_case_none", "none", "default", true},
                    ShowCase{"names_of_no_device", "Gone", "Away", true}),
    [](const auto& info) { return info.param.name; });

// A device list, the names stored before it was read, and the outcome expected from matching the
// two.
struct GoneCase
{
    const char* name;
    // The position in this list is the device index that `records` refers to.
    std::vector<fakepa::Device> devices;
    const char* input;
    const char* output;
    bool shown;
    PaDeviceIndex records; // the device Record opens on
};

class SetupForAGoneDeviceTest : public SetupDialogTest, public testing::WithParamInterface<GoneCase>
{
};

TEST_P(SetupForAGoneDeviceTest, ShowsWhenAStoredDeviceMatchesNoneOfTheListedOnes)
{
    const GoneCase& c = GetParam();
    // Set before `Run`, so that the window meets this list at start and not the one from SetUp.
    fakepa::State().devices = c.devices;
    StoreDevices(c.input, c.output);
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            EXPECT_EQ(SetupShowing(), c.shown);
            TypeSeconds(d, "1");
            Click(d, IDC_RECORD);
            // With `paNoDevice` the click must open no stream at all, so there is no last stream
            // to look at.
            if (c.records == paNoDevice)
                EXPECT_TRUE(fakepa::Streams().empty());
            else
                EXPECT_EQ(fakepa::Streams().back()->input.device, c.records);
            // Cancel keeps the stored names: the device may come back.
            if (c.shown)
                Press(IDCANCEL);
            // Holds for both outcomes: neither the matching at start nor Cancel may rewrite the
            // store, not even when a renumbered device was accepted under its old name.
            EXPECT_EQ(StoredNames(), (Stored{c.input, c.output}));
            Click(d, IDCANCEL);
        });
}

// A name that differs in its "hw" number still matches if one listed device fits: "hw:1,0" finds
// the single "hw:2,0" and records on index 1. With "hw:2,0" and "hw:3,0" both listed the match is
// ambiguous, so Setup shows and Record uses the default, index 0. A missing output shows Setup
// too, while the input keeps its own match. An empty list does not make stored names count as
// gone, so Setup stays hidden.
INSTANTIATE_TEST_SUITE_P(
    StoredChoices, SetupForAGoneDeviceTest,
    testing::Values(
        GoneCase{"both_present",
                 {{"default"}, {"USB Mic: Audio (hw:1,0)"}},
                 "USB Mic: Audio (hw:1,0)",
                 "default",
                 false,
                 1},
        GoneCase{"input_absent",
                 {{"default"}, {"Line In"}},
                 "USB Mic: Audio (hw:1,0)",
                 "default",
                 true,
                 0},
        GoneCase{"output_absent", {{"default"}, {"Line In"}}, "Line In", "USB DAC", true, 1},
        GoneCase{"renumbered",
                 {{"default"}, {"USB Mic: Audio (hw:2,0)"}},
                 "USB Mic: Audio (hw:1,0)",
                 "default",
                 false,
                 1},
        GoneCase{"two_identical_cards_renumbered",
                 {{"default"}, {"USB Mic: Audio (hw:2,0)"}, {"USB Mic: Audio (hw:3,0)"}},
                 "USB Mic: Audio (hw:1,0)",
                 "default",
                 true,
                 0},
        GoneCase{"no_devices_at_all", {}, "USB Mic: Audio (hw:1,0)", "USB DAC", false, paNoDevice}),
    [](const auto& info) { return info.param.name; });

TEST_F(SetupDialogTest, OkAppliesTheChoiceToTheNextRecordAndPlayAndTheNextStartAsksNoMore)
{
    fakepa::State().devices = {{"default"}, {"Line In"}, {"Speakers"}};
    // "Gone" matches no device, so Setup shows at start, while the output is already valid.
    StoreDevices("Gone", "Speakers");
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            ASSERT_TRUE(SetupShowing());
            TypeSeconds(d, "1");
            Click(d, IDC_RECORD);
            EXPECT_EQ(fakepa::Streams().back()->input.device, 0) << "the default until OK";
            // Runs the take to its end, so that the next click on Record starts a new one.
            fakepa::PumpUntilFinished(fakepa::Streams().back());

            // Row and device index agree here because the three names are already in the sorted
            // order of the list.
            List(IDC_INPUT_DEVICE)->setCurrentIndex(1);  // "Line In"
            List(IDC_OUTPUT_DEVICE)->setCurrentIndex(0); // "default"
            Press(IDOK);
            // The finished take's stream is not used again for the new device.
            Click(d, IDC_RECORD);
            EXPECT_EQ(fakepa::Streams().back()->input.device, 1);
            // Two streams: the second Record opened one of its own on device 1 and left the first,
            // on device 0, alone.
            EXPECT_EQ(fakepa::Streams().size(), 2u);
            // Chosen while the take runs: it goes on, and the next Play uses the choice.
            d.SendMessage(WM_COMMAND, ID_TOOLS_SETUP, 0);
            List(IDC_OUTPUT_DEVICE)->setCurrentIndex(2); // "Speakers"
            Press(IDOK);
            // OK must not stop or reopen the stream of the running take.
            EXPECT_EQ(fakepa::StateOf(fakepa::Streams().back()), fakepa::StreamState::Active);
            Click(d, IDC_STOP);
            Click(d, IDC_PLAY);
            // "Speakers" is device 2, the output chosen during the take; the first OK had set
            // device 0.
            EXPECT_EQ(fakepa::Streams().back()->output.device, 2);
            Click(d, IDCANCEL);
        });
    // The second OK changed the output alone. The input list still had "Line In" selected from the
    // first OK, so that name was stored again.
    EXPECT_EQ(StoredNames(), (Stored{"Line In", "Speakers"}));
    // A second `Run` builds a new dialog that loads the store afresh, which stands for the next
    // start of the program.
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            EXPECT_FALSE(SetupShowing());
            Click(d, IDCANCEL);
        });
}

// The window stays as start-up left it for the run: two refreshes of the recorder window
// (500 ms apart) do not show it.
TEST_F(SetupDialogTest, StaysHiddenThroughTheRefreshes)
{
    StoreDevices("Line In", "default");
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            EXPECT_FALSE(SetupShowing());
            // Refreshes fall at about 500 and 1000 ms, so 1200 ms covers two with some room. The
            // expected result is the timeout, so a passing test takes the full time.
            EXPECT_FALSE(WaitUntil([&] { return SetupShowing(); }, 1200ms));
            Click(d, IDCANCEL);
        });
}

TEST_F(SetupDialogTest, AFirstStartOnAnEmptyStoreShowsIt)
{
    // SetUp has already stored a choice; removing the key leaves no values at all, which differs
    // from stored empty names or "NONE".
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pelto\\Setup\\UserSetup");
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            EXPECT_TRUE(SetupShowing());
            EXPECT_TRUE(d.GetWidget()->isVisible());
            Click(d, IDCANCEL);
        });
}

// Runs with an audio library that fails to initialize, so there are no devices to compare the
// stored names with.
class SessionFailureTest : public SetupDialogTest, public testing::WithParamInterface<ShowCase>
{
};

TEST_P(SessionFailureTest, LeavesTheListsEmptyAndShowsOnlyForAnUnsetChoice)
{
    StoreDevices(GetParam().input, GetParam().output);
    // Must be set before `Run`, because the library is initialized while the window starts.
    fakepa::State().failNext["Pa_Initialize"] = paInternalError;
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            EXPECT_EQ(SetupShowing(), GetParam().shown);
            EXPECT_EQ(List(IDC_INPUT_DEVICE)->count(), 0);
            EXPECT_EQ(List(IDC_OUTPUT_DEVICE)->count(), 0);
            Click(d, IDCANCEL);
        });
}

// "Line In" and "default" stay a valid choice, since without a list they cannot be found missing.
// "NONE" is unset by itself and needs no list.
INSTANTIATE_TEST_SUITE_P(StoredChoices, SessionFailureTest,
                         testing::Values(ShowCase{"complete", "Line In", "default", false},
                                         ShowCase{"unset", "NONE", "NONE", true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SetupDialogTest, OkWithoutSelectionsStoresEmptyNamesAndTheNextStartAsksAgain)
{
    StoreDevices("NONE", "NONE");
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            ASSERT_TRUE(SetupShowing());
            // No selection is accepted without complaint: the window closes and the empty names
            // replace "NONE".
            Press(IDOK);
            EXPECT_FALSE(SetupShowing());
            EXPECT_EQ(StoredNames(), (Stored{"", ""}));
            Click(d, IDCANCEL);
        });
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            // An empty name counts as unset, just as "NONE" does.
            EXPECT_TRUE(SetupShowing());
            Click(d, IDCANCEL);
        });
}

TEST_F(SetupDialogTest, OkStoresTheSelectedItemsNotTheTypedText)
{
    StoreDevices("NONE", "NONE");
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            List(IDC_INPUT_DEVICE)->setCurrentIndex(1);
            // Typing into a field is not a choice: the selected item counts, or nothing.
            List(IDC_INPUT_DEVICE)->lineEdit()->setText("Typed In");
            // The text equals an existing item, but setting it in the edit field selects no row,
            // so the output is stored as empty.
            List(IDC_OUTPUT_DEVICE)->lineEdit()->setText("default");
            Press(IDOK);
            // The input keeps row 1, "Line In", although its field reads "Typed In".
            EXPECT_EQ(StoredNames(), (Stored{"Line In", ""}));
            Click(d, IDCANCEL);
        });
    // The empty output name counts as unset at the next start.
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            EXPECT_TRUE(SetupShowing());
            Click(d, IDCANCEL);
        });
}

TEST_F(SetupDialogTest, DevicesOfTheSameNameAreListedTwiceAndEitherStoresTheName)
{
    fakepa::State().devices = {{"default"}, {"USB Mic"}, {"USB Mic"}};
    StoreDevices("NONE", "NONE");
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            EXPECT_EQ(Items(IDC_INPUT_DEVICE), (QStringList{"default", "USB Mic", "USB Mic"}));
            // Rows 1 and 2 are two devices with one name. Since the name is what is stored, the
            // result does not tell which row was picked.
            List(IDC_INPUT_DEVICE)->setCurrentIndex(1);
            List(IDC_OUTPUT_DEVICE)->setCurrentIndex(2);
            Press(IDOK);
            EXPECT_EQ(StoredNames(), (Stored{"USB Mic", "USB Mic"}));
            Click(d, IDCANCEL);
        });
}

TEST_F(SetupDialogTest, ANameThatIsNotUtf8IsStoredByteForByte)
{
    // A lone 0xE4 byte is not valid UTF-8. Decoding the name for display and encoding it again
    // would put a replacement character in its place, so the stored name cannot come from the
    // shown text.
    fakepa::State().devices = {{"default"}, {"Mikro \xe4"}};
    StoreDevices("NONE", "NONE");
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            List(IDC_INPUT_DEVICE)->setCurrentIndex(1);
            List(IDC_OUTPUT_DEVICE)->setCurrentIndex(1);
            Press(IDOK);
            EXPECT_EQ(StoredNames(), (Stored{"Mikro \xe4", "Mikro \xe4"}));
            Click(d, IDCANCEL);
        });
    // And the stored name finds its device at the next start.
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            EXPECT_FALSE(SetupShowing());
            TypeSeconds(d, "1");
            Click(d, IDC_RECORD);
            // Index 1 shows that the matching at start also works on the raw bytes.
            EXPECT_EQ(fakepa::Streams().back()->input.device, 1);
            Click(d, IDCANCEL);
        });
}

TEST_F(SetupDialogTest, TheListsAreSortedWhateverTheLibrarysOrder)
{
    // The library's order differs from the sorted one, so a row number is not a device index:
    // "zeta" is device 0 but the last row.
    fakepa::State().devices = {{"zeta"}, {"default"}, {"Alpha"}, {"mid \xc3\xa4"}, {"Beta"}};
    StoreDevices("NONE", "NONE");
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            // Case does not count in this order; in the tests above "default" comes before "Line
            // In".
            const QStringList sorted{"Alpha", "Beta", "default", QString::fromUtf8("mid \xc3\xa4"),
                                     "zeta"};
            EXPECT_EQ(Items(IDC_INPUT_DEVICE), sorted);
            EXPECT_EQ(Items(IDC_OUTPUT_DEVICE), sorted);
            Click(d, IDCANCEL);
        });
}

TEST_F(SetupDialogTest, CancelChangesNothingAndKeepsTheSelectionsForTheNextShowing)
{
    StoreDevices("NONE", "default");
    // The raw registry value, read without `CDeviceSettings`, so that the later comparison does
    // not depend on how that class interprets it.
    const auto before =
        GetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pelto\\Setup\\UserSetup", "InputDevice");
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            List(IDC_INPUT_DEVICE)->setCurrentIndex(1);
            List(IDC_OUTPUT_DEVICE)->setCurrentIndex(0);
            Press(IDCANCEL);
            EXPECT_FALSE(SetupShowing());
            EXPECT_EQ(StoredNames(), (Stored{"NONE", "default"}));
            EXPECT_EQ(
                GetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pelto\\Setup\\UserSetup", "InputDevice"),
                before);

            // Tools, Setup shows it again, as it was left.
            d.SendMessage(WM_COMMAND, ID_TOOLS_SETUP, 0);
            EXPECT_TRUE(SetupShowing());
            EXPECT_EQ(List(IDC_INPUT_DEVICE)->currentText(), "Line In");
            EXPECT_EQ(List(IDC_OUTPUT_DEVICE)->currentText(), "default");
            // The lists are not touched after the second showing, so OK stores the selections that
            // survived Cancel.
            Press(IDOK);
            EXPECT_EQ(StoredNames(), (Stored{"Line In", "default"}));
            Click(d, IDCANCEL);
        });
}

struct SetupEndCase
{
    const char* name;
    // A plain function pointer, so the lambdas given here cannot capture; they get the Setup
    // window as their argument.
    void (*end)(QWidget* setup);
    bool stored;
};

class SetupEndTest : public SetupDialogTest, public testing::WithParamInterface<SetupEndCase>
{
};

// The lists keep their selections after each way of ending, so whether the names reach the store
// is the difference between the cases.
TEST_P(SetupEndTest, HidesTheWindowAndStoresOnlyOnOk)
{
    StoreDevices("NONE", "NONE");
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            EXPECT_EQ(SetupWindow()->parentWidget(), d.GetWidget()) << "owned by the recorder";
            List(IDC_INPUT_DEVICE)->setCurrentIndex(1);
            List(IDC_OUTPUT_DEVICE)->setCurrentIndex(0);
            GetParam().end(SetupWindow());
            EXPECT_FALSE(SetupShowing());
            EXPECT_EQ(StoredNames(), GetParam().stored ? (Stored{"Line In", "default"})
                                                       : (Stored{"NONE", "NONE"}));
            // Shown again, it has the lists as they were left.
            d.SendMessage(WM_COMMAND, ID_TOOLS_SETUP, 0);
            // The window is hidden and not destroyed, which is why its lists can still hold the
            // selections.
            EXPECT_TRUE(SetupShowing());
            EXPECT_EQ(List(IDC_INPUT_DEVICE)->currentText(), "Line In");
            EXPECT_EQ(List(IDC_OUTPUT_DEVICE)->currentText(), "default");
            // The recorder window is closed while Setup is showing again, and the run must still
            // end.
            Click(d, IDCANCEL);
        });
}

// "id_1" and "id_2" are the object names of OK and Cancel, whose standard numbers are 1 and 2.
// Enter counts as OK; Escape and the close box count as Cancel.
INSTANTIATE_TEST_SUITE_P(
    Ways, SetupEndTest,
    testing::Values(
        SetupEndCase{"ok_button", [](QWidget* w) { w->findChild<QPushButton*>("id_1")->click(); },
                     true},
        SetupEndCase{"enter_key", [](QWidget* w) { PressKey(w, Qt::Key_Return); }, true},
        SetupEndCase{"cancel_button",
                     [](QWidget* w) { w->findChild<QPushButton*>("id_2")->click(); }, false},
        SetupEndCase{"escape_key", [](QWidget* w) { PressKey(w, Qt::Key_Escape); }, false},
        SetupEndCase{"close_box", [](QWidget* w) { w->close(); }, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(SetupDialogTest, WithNoDevicesListedOkStoresEmptyNames)
{
    fakepa::State().devices.clear();
    // The defaults must go along with the list, or they would still name a device that no longer
    // exists.
    fakepa::State().defaultInput = paNoDevice;
    fakepa::State().defaultOutput = paNoDevice;
    StoreDevices("NONE", "NONE");
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            EXPECT_EQ(List(IDC_INPUT_DEVICE)->count(), 0);
            EXPECT_EQ(List(IDC_OUTPUT_DEVICE)->count(), 0);
            Press(IDOK);
            EXPECT_EQ(StoredNames(), (Stored{"", ""}));
            Click(d, IDCANCEL);
        });
}

TEST_F(SetupDialogTest, TheStoredNamesChooseTheDevicesTheStreamsOpenOn)
{
    // Input and output get different devices, neither of them index 0, so a swap or a fall back to
    // the default would be noticed.
    fakepa::State().devices = {{"default"}, {"Line In"}, {"Speakers"}};
    StoreDevices("Line In", "Speakers");
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            TypeSeconds(d, "1");
            Click(d, IDC_RECORD);
            EXPECT_EQ(fakepa::Streams().back()->input.device, 1);
            Click(d, IDC_STOP);
            Click(d, IDC_PLAY);
            EXPECT_EQ(fakepa::Streams().back()->output.device, 2);
            Click(d, IDCANCEL);
        });
}

// What keeps a save from being stored, until it is lifted.
class StoreFault
{
public:
    // Faults are held by `unique_ptr<StoreFault>`, so the destructor must be virtual for
    // `DiskFault` to unmount its file system.
    virtual ~StoreFault() = default;
    // After this call a save must succeed. The object itself lives on to the end of the test's
    // steps.
    virtual void Lift() = 0;
};

class BusyFault : public StoreFault
{
public:
    // EXPECT and not ASSERT, because ASSERT returns from the function, which a constructor does
    // not allow.
    BusyFault() : m_holder(REGISTRY_HELPER, "immediate") { EXPECT_TRUE(m_holder.Held()); }
    void Lift() override { m_holder.Release(); }

private:
    // Holds the store's lock from construction until `Lift`, or until the fault is destroyed.
    StoreHolder m_holder;
};

// A small file system of its own, where the store moves: read-only, or full.
class DiskFault : public StoreFault
{
public:
    DiskFault(const std::string& folder, bool readOnly) : m_folder(folder), m_readOnly(readOnly)
    {
        std::filesystem::create_directory(m_folder);
        // Room for the store, its log and its index, which alone takes 32 KiB.
        m_mounted = mount("tmpfs", m_folder.c_str(), "tmpfs", 0, "size=1m") == 0;
        if (!m_mounted)
            return;
        // Done after the mount succeeded, so that a refused mount leaves the store where it was.
        // From here on the store is looked for in the new file system.
        setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
        if (readOnly)
        {
            // A file system is mounted writable first and then remounted read-only, which keeps
            // the mount and changes its flags.
            EXPECT_EQ(mount(nullptr, m_folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
                      0);
            return;
        }
        // Writes blocks of 4 KiB until one fails. At 1 MiB that takes at most 256 blocks, and the
        // store then finds no room for its own file.
        std::ofstream filler(m_folder + "/filler", std::ios::binary);
        const std::vector<char> block(4096, 'x');
        while (filler.write(block.data(), block.size()))
        {
        }
    }
    ~DiskFault() override
    {
        // Lazily: the store may still hold its file open.
        if (m_mounted)
            umount2(m_folder.c_str(), MNT_DETACH);
    }
    // A constructor cannot report a refused mount by a result, so the caller asks here.
    bool Mounted() const { return m_mounted; }
    void Lift() override
    {
        // Remounting without `MS_RDONLY` makes the file system writable again; in the other case
        // deleting the filler gives its room back.
        if (m_readOnly)
            EXPECT_EQ(mount(nullptr, m_folder.c_str(), nullptr, MS_REMOUNT, nullptr), 0);
        else
            std::filesystem::remove(m_folder + "/filler");
    }

private:
    std::string m_folder;
    bool m_readOnly;
    bool m_mounted = false;
};

// Something other than a store file at the store's path, in a folder the store moves to.
class PathFault : public StoreFault
{
public:
    // `shape`: "directory", "dangling_link" (into a missing folder), "fifo", or
    // "no_set_aside_name" (a damaged file, and every name to set it aside under taken).
    PathFault(const std::string& folder, const std::string& shape) : m_shape(shape)
    {
        // `FailedSaveTest` builds this same path for the expected message, so the two must change
        // together.
        const std::string store = folder + "/pelto/registry.db";
        std::filesystem::create_directories(folder + "/pelto");
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        if (shape == "directory")
            std::filesystem::create_directory(m_lifted = store);
        else if (shape == "dangling_link")
        {
            // The link leads into a folder that does not exist, so nothing can be created through
            // it. `Lift` makes that folder, and the store can then be created at the link's
            // target.
            m_lifted = folder + "/missing";
            std::filesystem::create_symlink(m_lifted + "/registry.db", store);
        }
        else if (shape == "fifo")
            EXPECT_EQ(mkfifo((m_lifted = store).c_str(), 0600), 0);
        else
        {
            // 8 KiB of one letter is not a store, so a save first has to move the file aside.
            std::ofstream(store, std::ios::binary) << std::string(8192, 'x');
            // Empty files take the names 1 to 999, so that no name is left for setting the damaged
            // file aside.
            for (int number = 1; number <= 999; ++number)
                std::ofstream(store + ".damaged-" + std::to_string(number));
            // Removing number 7 frees one name in the middle of the range, so the retry works only
            // if the search goes past the taken names 1 to 6.
            m_lifted = store + ".damaged-7";
        }
    }
    void Lift() override
    {
        // A link needs its missing folder made; the other shapes need the file or directory in the
        // way removed.
        if (m_shape == "dangling_link")
            std::filesystem::create_directory(m_lifted);
        else
            std::filesystem::remove(m_lifted);
    }

private:
    std::string m_shape;
    // What Lift makes or removes.
    std::string m_lifted;
};

struct FailedSaveCase
{
    const char* name;
    // "busy", "read_only", "full", or a shape of PathFault.
    const char* fault;
    // "<store>" stands for the store's path, "<disk>" for the file system's folder.
    std::string reason;
};

class FailedSaveTest : public SetupDialogTest, public testing::WithParamInterface<FailedSaveCase>
{
protected:
    // Null means that the mount was refused. The other faults report their own failures through
    // EXPECT.
    std::unique_ptr<StoreFault> MakeFault()
    {
        const std::string fault = GetParam().fault;
        if (fault == "busy")
            return std::make_unique<BusyFault>();
        if (fault != "read_only" && fault != "full")
            return std::make_unique<PathFault>(m_folder + "/shape", fault);
        auto disk = std::make_unique<DiskFault>(m_folder + "/disk", fault == "read_only");
        // The unmounted `disk` is destroyed on return, and its destructor then leaves the mounts
        // alone.
        if (!disk->Mounted())
            return nullptr;
        return disk;
    }
};

TEST_P(FailedSaveTest, OkTellsWhyAndKeepsTheWindowForATryAfterTheFaultIsLifted)
{
    const std::string fault = GetParam().fault;
    if ((fault == "read_only" || fault == "full") && geteuid() != 0)
        GTEST_SKIP() << "mounting a file system needs root";
    std::string reason = GetParam().reason;
    const std::string store = "<store>";
    // Turns "<store>: Is a directory" into the full path followed by the same text. One
    // replacement is enough, since no reason holds the placeholder twice.
    if (const std::size_t at = reason.find(store); at != std::string::npos)
        reason.replace(at, store.size(), m_folder + "/shape/pelto/registry.db");
    const std::string disk = "<disk>";
    if (const std::size_t at = reason.find(disk); at != std::string::npos)
        reason.replace(at, disk.size(), m_folder + "/disk");
    // Goes to the original store, before the fault may move it, so that Setup shows at start.
    StoreDevices("NONE", "NONE");
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            ASSERT_TRUE(SetupShowing());
            List(IDC_INPUT_DEVICE)->setCurrentIndex(1);
            List(IDC_OUTPUT_DEVICE)->setCurrentIndex(0);
            // Made after the window has started, so that the fault meets the save and not the
            // loading of the choice. It hides the string of the same name outside the lambda.
            const std::unique_ptr<StoreFault> fault = MakeFault();
            ASSERT_NE(fault, nullptr) << "this machine refuses to mount a small tmpfs";
            // Hides the fixture's own answerer, so the count begins with the box that the next OK
            // brings up.
            MessageBoxAnswerer answerer;

            Press(IDOK);
            ASSERT_EQ(answerer.Messages().size(), 1u);
            EXPECT_EQ(answerer.Messages()[0].text.toStdString(),
                      "Error saving device settings - " + reason);
            EXPECT_TRUE(SetupShowing());
            EXPECT_EQ(List(IDC_INPUT_DEVICE)->currentText(), "Line In");
            EXPECT_EQ(List(IDC_OUTPUT_DEVICE)->currentText(), "default");
            // A choice that was not stored is not used either.
            TypeSeconds(d, "1");
            Click(d, IDC_RECORD);
            // Device 0 is the default: "Line In" is selected in the list, but the failed save left
            // it without effect.
            EXPECT_EQ(fakepa::Streams().back()->input.device, 0);
            fakepa::PumpUntilFinished(fakepa::Streams().back());

            fault->Lift();
            Press(IDOK);
            // Still the one message from the first try, so the second OK brought up no box.
            EXPECT_EQ(answerer.Messages().size(), 1u)
                << answerer.Messages().back().text.toStdString();
            EXPECT_FALSE(SetupShowing());
            EXPECT_EQ(StoredNames(), (Stored{"Line In", "default"}));
            Click(d, IDC_RECORD);
            EXPECT_EQ(fakepa::Streams().back()->input.device, 1) << "the stored choice at once";
            Click(d, IDCANCEL);
        });
}

// The busy and full cases name no path, so their texts are compared as they stand; the others get
// their placeholder filled in first.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailedSaveTest,
    testing::Values(FailedSaveCase{"busy", "busy", "the settings store is busy"},
                    FailedSaveCase{"read_only", "read_only", "<disk>: Read-only file system"},
                    FailedSaveCase{"full", "full", std::strerror(ENOSPC)},
                    FailedSaveCase{"directory", "directory", "<store>: Is a directory"},
                    FailedSaveCase{"dangling_link", "dangling_link",
                                   "<store>: No such file or directory"},
                    FailedSaveCase{"fifo", "fifo", "<store>: Not a regular file"},
                    FailedSaveCase{"no_set_aside_name", "no_set_aside_name",
                                   "<store>: The store is damaged and cannot be set aside: "
                                   "registry.db.damaged-1 to registry.db.damaged-999 all exist"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupDialogTest, CancelAfterAFailedOkLeavesTheChoiceAsItWas)
{
    StoreDevices("NONE", "NONE");
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            List(IDC_INPUT_DEVICE)->setCurrentIndex(1);
            StoreHolder holder(REGISTRY_HELPER, "immediate");
            // Without the lock the OK below would succeed, and the test would show nothing.
            ASSERT_TRUE(holder.Held());
            MessageBoxAnswerer answerer;
            Press(IDOK);
            ASSERT_EQ(answerer.Messages().size(), 1u);
            Press(IDCANCEL);
            EXPECT_FALSE(SetupShowing());
            // Checks the window's own copy in memory: the failed OK must not leave "Line In"
            // there.
            EXPECT_EQ(d.GetDeviceSettings().GetInputDevice(), "NONE");
            EXPECT_EQ(d.GetDeviceSettings().GetOutputDevice(), "NONE");
            // The lock goes before the store is read back, so that the check does not depend on
            // reading while it is held.
            holder.Release();
            EXPECT_EQ(StoredNames(), (Stored{"NONE", "NONE"}));
            Click(d, IDCANCEL);
        });
}

TEST_F(SetupDialogTest, AStoreLockedAgainstReadersDelaysTheWindowBySecondsAtMost)
{
    // A store this process has not opened: the one it has open keeps the lock from others.
    const std::string other = m_folder + "/other";
    setenv("XDG_CONFIG_HOME", other.c_str(), 1);
    // The helper creates the store from a process of its own, and must do so before the lock is
    // taken. A result of 0 means that it ran and succeeded.
    ASSERT_EQ(std::system((std::string(REGISTRY_HELPER) + " save a b >/dev/null").c_str()), 0);
    StoreHolder holder(REGISTRY_HELPER, "exclusive");
    ASSERT_TRUE(holder.Held());
    // Taken before `Run`, so that the time includes the construction of the window, not just its
    // showing.
    const auto start = std::chrono::steady_clock::now();
    // Stays negative if the steps are never reached, which the check for 0 or more after the run
    // then reports.
    double shownAfter = -1;
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            shownAfter =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_TRUE(d.GetWidget()->isVisible());
            // Nothing could be read: the choice is unset.
            EXPECT_TRUE(SetupShowing());
            Click(d, IDCANCEL);
        });
    std::printf("store locked against readers: the window showed after %.2f s\n", shownAfter);
    EXPECT_GE(shownAfter, 0);
    // Bounds the whole wait for the locked store, however many reads the start makes.
    EXPECT_LT(shownAfter, 3.0);
}
} // namespace
