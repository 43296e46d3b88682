// The application object and the window services around the dialogs: the entry point and
// command line, message boxes, commands routed to the application, icons, painting and
// the system menu.
#include "platform/windows/Dialog.h"
#include "platform/windows/Menu.h"
#include "platform/windows/PaintDC.h"
#include "platform/windows/WinApp.h"
#include "res/resource.h"
#include "tests/gui/TestTemplates.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ScratchFolder.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The test program's application object: it counts the Help commands routed to it.
class CLayerTestApp : public CWinApp
{
public:
    // The application object is shared by the whole test program, so this count carries over from
    // test to test. A test has to compare it with a value it read at its own start.
    int helpCommands = 0;

protected:
    // Counts first and then hands the command to OnHelp, so the count rises by one for each routed
    // command, whatever OnHelp goes on to do.
    afx_msg void OnHelpCommand()
    {
        ++helpCommands;
        OnHelp();
    }

    DECLARE_MESSAGE_MAP()
};

// This entry is what connects a routed ID_HELP with OnHelpCommand. Without it the handler would
// not be reached and the counter would stand still.
BEGIN_MESSAGE_MAP(CLayerTestApp, CWinApp)
ON_COMMAND(ID_HELP, &CLayerTestApp::OnHelpCommand)
END_MESSAGE_MAP()

CLayerTestApp theApp;

// A dialog that handles Help itself.
class CHelpDialog : public CDialog
{
public:
    CHelpDialog() : CDialog(kCommandsDialog) {}
    int helpCommands = 0;

protected:
    // Neither calls a base handler nor passes the command on, so the command ends here. The
    // routing test relies on that when it checks that the application's count did not move.
    afx_msg void OnOwnHelp() { ++helpCommands; }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CHelpDialog, CDialog)
ON_COMMAND(ID_HELP, &CHelpDialog::OnOwnHelp)
END_MESSAGE_MAP()

TEST(Application, CommandsNoDialogHandlesGoToTheApplication)
{
    // Other tests may already have raised the shared count, so the checks below are relative to
    // this value.
    const int before = theApp.helpCommands;
    CDialog plain(kCommandsDialog);
    // The lambda runs while the modal dialog is up. Its click on Cancel is what ends the dialog
    // and lets this call return.
    DoModalWith(plain,
                [&]
                {
                    PressKey(plain.GetWidget(), Qt::Key_F1);
                    Control<QPushButton>(plain, IDCANCEL)->click();
                });
    EXPECT_EQ(theApp.helpCommands, before + 1);

    CHelpDialog own;
    DoModalWith(own,
                [&]
                {
                    PressKey(own.GetWidget(), Qt::Key_F1);
                    Control<QPushButton>(own, IDCANCEL)->click();
                });
    EXPECT_EQ(own.helpCommands, 1);
    // With a count of 0 at the start, F1 in the plain dialog makes it 1. F1 in the second dialog
    // raises that dialog's own count to 1 and leaves this one at 1.
    EXPECT_EQ(theApp.helpCommands, before + 1);
}

TEST(Application, IsTheProgramsOneApplicationObject)
{
    EXPECT_EQ(AfxGetApp(), &theApp);
    // This holds only while the program goes by its own name, so the tests that call AfxWinInit
    // with other names must put it back afterwards.
    EXPECT_STREQ(AfxGetAppName(), "platform_gui_tests");
    EXPECT_STREQ(theApp.m_pszAppName, "platform_gui_tests");
    EXPECT_TRUE(theApp.IsKindOf(RUNTIME_CLASS(CWinApp)));
}

struct CommandLineCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    // The first entry is the program's path, from which the application name comes. The command
    // line is built from the entries after it.
    std::vector<const char*> argv;
    const char* appName;
    const char* commandLine;
};

// The name is what follows the last slash, less its last extension: "C:/bin/pelto.exe" gives
// "pelto" and "my.tool.bin" gives "my.tool". A dot at the very start begins no extension, so
// ".pelto" stays whole. Each parameter gets its own quotes and one space lies between two of them,
// so an empty one still shows as "".
const CommandLineCase kCommandLineCases[] = {
    {"no_arguments", {"/usr/bin/pelto"}, "pelto", ""},
    {"four_parameters",
     {"./pelto", "a", "b", "/x/take one.wav", "d"},
     "pelto",
     "\"a\" \"b\" \"/x/take one.wav\" \"d\""},
    {"empty_argument", {"pelto", "a", "", "c"}, "pelto", "\"a\" \"\" \"c\""},
    {"extension_removed", {"C:/bin/pelto.exe", "x"}, "pelto", "\"x\""},
    {"last_extension_only", {"my.tool.bin"}, "my.tool", ""},
    {"hidden_file_name_kept", {"/opt/.pelto"}, ".pelto", ""},
};

class CommandLine : public testing::TestWithParam<CommandLineCase>
{
protected:
    // AfxWinInit changes the name and the command line of the shared application object, so each
    // row is undone here. The program's own name has no slash and no dot, so it comes through the
    // name rules unchanged, and an argument count of 1 leaves the command line empty.
    void TearDown() override
    {
        std::string own = m_ownName;
        char* argv[] = {own.data()};
        AfxWinInit(1, argv);
    }

    // Read when the fixture is built, before the test body replaces the name. It is a copy of the
    // text, so the later change can't reach it.
    std::string m_ownName = AfxGetAppName();
};

TEST_P(CommandLine, IsRebuiltFromTheArgumentsInQuotes)
{
    const CommandLineCase& row = GetParam();
    // AfxWinInit takes writable char pointers while the table holds literals, hence the copies.
    // The strings are all in place before their addresses are taken, because a vector that grew
    // afterwards would move them and leave the pointers dangling.
    std::vector<std::string> storage(row.argv.begin(), row.argv.end());
    std::vector<char*> argv;
    for (std::string& argument : storage)
        argv.push_back(argument.data());
    ASSERT_TRUE(AfxWinInit(static_cast<int>(argv.size()), argv.data()));
    EXPECT_STREQ(AfxGetAppName(), row.appName);
    EXPECT_STREQ(theApp.m_lpCmdLine, row.commandLine);
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLine, testing::ValuesIn(kCommandLineCases),
                         [](const testing::TestParamInfo<CommandLineCase>& info)
                         { return std::string(info.param.name); });

// What the probe prints when started with `arguments` in `folder`, on the offscreen
// platform.
QString ProbeOutput(const QStringList& arguments, const QString& folder)
{
    // Qt reads its options while the application object is being built, which the running test
    // program can't repeat, so each call starts a fresh process.
    QProcess probe;
    // Lets a relative argument such as "sheet.qss" name the file in this folder.
    probe.setWorkingDirectory(folder);
    // The probe's error output goes straight to the test's own, so warnings can't mix with the
    // text that is returned and compared.
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces an inherited value, so the probe needs no display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    probe.setProcessEnvironment(environment);
    probe.start(ENTRY_POINT_PROBE, arguments);
    // Also false when the program could not be started. The checks are EXPECT because the ASSERT
    // macros can't be used in a function that returns a value, so after a failure the caller still
    // gets whatever was printed.
    EXPECT_TRUE(probe.waitForFinished(20000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    return QString::fromUtf8(probe.readAllStandardOutput());
}

struct HostParametersCase
{
    const char* name;
    QStringList arguments; // started in a folder with sheet.qss, which widens every widget
    const char* commandLine;
};

// Most options come with a value that would show if Qt acted on it, such as a platform called
// "nowhere". In each row the options have to come back in place, in order and with their values,
// and the empty argument in "reverse_among_others" has to stay as "".
const HostParametersCase kHostParametersCases[] = {
    {"platform",
     {"-platform", "nowhere", "/x/take.wav", "d"},
     "\"-platform\" \"nowhere\" \"/x/take.wav\" \"d\""},
    {"reverse", {"-reverse", "b", "x.wav", "d"}, "\"-reverse\" \"b\" \"x.wav\" \"d\""},
    {"reverse_among_others",
     {"one", "-reverse", "", "two words"},
     "\"one\" \"-reverse\" \"\" \"two words\""},
    {"style", {"-style", "windows", "x.wav", "d"}, "\"-style\" \"windows\" \"x.wav\" \"d\""},
    {"stylesheet",
     {"-stylesheet", "sheet.qss", "x.wav", "d"},
     "\"-stylesheet\" \"sheet.qss\" \"x.wav\" \"d\""},
    {"display", {"-display", ":97", "x.wav", "d"}, "\"-display\" \":97\" \"x.wav\" \"d\""},
    {"geometry",
     {"-geometry", "400x300+5+5", "x.wav", "d"},
     "\"-geometry\" \"400x300+5+5\" \"x.wav\" \"d\""},
    {"qwindowgeometry",
     {"-qwindowgeometry", "400x300+5+5", "x.wav", "d"},
     "\"-qwindowgeometry\" \"400x300+5+5\" \"x.wav\" \"d\""},
    {"session", {"-session", "host", "x.wav", "d"}, "\"-session\" \"host\" \"x.wav\" \"d\""},
};

class EntryPoint : public testing::TestWithParam<HostParametersCase>
{
};

// Qt's options among the host's parameters are the host's: Qt acts on none of them, so the
// window is what it is without parameters, and the command line holds them all.
TEST_P(EntryPoint, LeavesTheHostsParametersToTheProgram)
{
    const HostParametersCase& row = GetParam();
    const fixtures::ScratchFolder scratch;
    const QString folder = QFile::decodeName(scratch.Path().c_str());
    QFile sheet(folder + "/sheet.qss");
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
    // If Qt loaded this sheet, the window would be at least 900 pixels wide and the probe's output
    // would differ from the run without parameters.
    sheet.write("QWidget { min-width: 900px; }");
    // Closing writes out the buffered text, so the file is complete before a probe starts.
    sheet.close();

    // The run without parameters serves as the model. The expected text differs from it in the
    // command line alone, so the test needs no fixed window sizes.
    QString expected = ProbeOutput({}, folder);
    // Replacing a text that isn't there does nothing, so the line must be known to exist.
    // Otherwise the last comparison would fail with a misleading difference.
    ASSERT_TRUE(expected.contains("command line=[]\n")) << qPrintable(expected);
    expected.replace("command line=[]\n", QString("command line=[%1]\n").arg(row.commandLine));
    EXPECT_EQ(ProbeOutput(row.arguments, folder).toStdString(), expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(QtOptions, EntryPoint, testing::ValuesIn(kHostParametersCases),
                         [](const testing::TestParamInfo<HostParametersCase>& info)
                         { return std::string(info.param.name); });

struct MessageCase
{
    const char* name;
    const char* caption; // nullptr: the application name
    bool withWindow;
};

const MessageCase kMessageCases[] = {
    {"no_window_no_owner", nullptr, false},
    {"own_caption", "Invalid Parameters", false},
    {"owned_by_the_window", nullptr, true},
};

class MessageBoxes : public testing::TestWithParam<MessageCase>
{
protected:
    // MessageBox returns only when its box is answered, so the answerer has to exist before the
    // first box opens. It also records what each box showed.
    MessageBoxAnswerer m_answerer;
};

TEST_P(MessageBoxes, ShowTheTextWithOneOkButtonAndNoIcon)
{
    const MessageCase& row = GetParam();
    // Without Create this object has no window, and MessageBox must still work then, showing a box
    // that has no owner.
    CDialog window;
    if (row.withWindow)
    {
        ASSERT_TRUE(window.Create(kVisibleDialog));
    }
    EXPECT_EQ(window.MessageBox("Error <b>x</b> - ", row.caption), IDOK);
    ASSERT_EQ(m_answerer.Messages().size(), 1u);
    const ShownMessage& message = m_answerer.Messages()[0];
    // The tags must appear as typed, which shows that the text isn't taken as rich text. The blank
    // at the end has to survive too.
    EXPECT_EQ(message.text, "Error <b>x</b> - ");
    EXPECT_EQ(message.caption, row.caption != nullptr ? row.caption : "platform_gui_tests");
    EXPECT_EQ(message.hasOwner, row.withWindow);
    if (row.withWindow)
    {
        EXPECT_EQ(message.owner, window.GetWidget());
    }
    EXPECT_FALSE(message.hasIcon);
    EXPECT_EQ(message.buttons.size(), 1);
}

TEST(QuestionBoxes, AnswerOnlyWithTheirButtons)
{
    MessageBoxAnswerer answerer;
    // Keeps the box on the screen instead of answering it at once, which gives the test time to
    // try Escape and the close box.
    answerer.HoldOpen(true);
    CDialog window;
    ASSERT_TRUE(window.Create(kVisibleDialog));
    // Escape and the close box would be No in the toolkit; here they leave the question open.
    When([&] { return answerer.OpenCount() == 1; },
         [&]
         {
             // This code runs inside the box's own event loop. It has to be set up before
             // MessageBox is called, because that call blocks until the answer is given.
             QWidget* box = QApplication::activeModalWidget();
             EXPECT_NE(box, nullptr) << "the question is not the modal window";
             // A missing box is reported and then skipped, not asserted, so that the answer below
             // is still given and MessageBox can return.
             if (box != nullptr)
             {
                 QTest::keyClick(box, Qt::Key_Escape);
                 box->close();
                 EXPECT_TRUE(box->isVisible());
             }
             answerer.SetReply(QMessageBox::No);
             answerer.AnswerOpen();
         });
    // The answer comes from the reply set above, since Escape and close left the box visible. A
    // box that had accepted either would already have failed the visibility check.
    EXPECT_EQ(window.MessageBox("Keep it?", nullptr, MB_YESNO), IDNO);
    ASSERT_EQ(answerer.Messages().size(), 1u);
    EXPECT_EQ(answerer.Messages()[0].buttons, (QStringList{"&Yes", "&No"}));
    EXPECT_FALSE(answerer.Messages()[0].hasIcon);

    // Nothing is waiting to act on the second question, so it has to be answered as soon as it
    // opens.
    answerer.HoldOpen(false);
    answerer.SetReply(QMessageBox::Yes);
    EXPECT_EQ(window.MessageBox("Keep it?", nullptr, MB_YESNO), IDYES);
}

INSTANTIATE_TEST_SUITE_P(Owners, MessageBoxes, testing::ValuesIn(kMessageCases),
                         [](const testing::TestParamInfo<MessageCase>& info)
                         { return std::string(info.param.name); });

// Paints the icon centred, as a minimised window is drawn.
class CIconDialog : public CDialog
{
public:
    // The icon is loaded through the application object, which therefore has to exist before a
    // dialog of this class is built.
    CIconDialog() : CDialog(kEmptyDialog), m_hIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME)) {}

    int paints = 0;
    BOOL drawn = FALSE;
    QPoint at;

protected:
    afx_msg void OnPaint()
    {
        CPaintDC dc(this);
        // The background has to be filled before the icon is drawn, or the fill would cover the
        // icon. The message carries the device context as an integer in its first parameter.
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        CRect rect;
        GetClientRect(&rect);
        // The added 1 rounds an odd remainder up. With a 32 pixel icon, a width of 100 gives 69 /
        // 2 = 34 and a width of 101 gives 70 / 2 = 35.
        at = QPoint((rect.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2,
                    (rect.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2);
        drawn = dc.DrawIcon(at.x(), at.y(), m_hIcon);
        ++paints;
    }
    afx_msg HCURSOR OnQueryDragIcon() { return m_hIcon; }

    DECLARE_MESSAGE_MAP()

public:
    HICON m_hIcon;
};

BEGIN_MESSAGE_MAP(CIconDialog, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

QImage IconResourceImage(int size)
{
    // Decodes the images in turn until one has the wanted width, and gives a null image if none
    // has. The common pixel format lets the caller compare pixels directly with a grabbed widget.
    for (const ImageData& data : AfxFindIconTemplate(IDR_MAINFRAME)->images)
    {
        QImage image = QImage::fromData(data.bytes, static_cast<int>(data.size));
        if (image.width() == size)
            return image.convertToFormat(QImage::Format_ARGB32);
    }
    return QImage();
}

TEST(Painting, PaintDcDrawsTheIconIntoTheClientArea)
{
    CIconDialog dialog;
    ASSERT_TRUE(dialog.Create(kEmptyDialog));
    QWidget* client = dialog.GetWidget()->findChild<QWidget*>("client");
    // Grabbing renders the widget and so runs the paint handler without the window being shown.
    // The paint count and the drawing result can be checked only after this line.
    const QImage painted = client->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_GE(dialog.paints, 1);
    EXPECT_TRUE(dialog.drawn);
    const QImage icon = IconResourceImage(32);
    int opaque = 0;
    for (int y = 0; y < 32; ++y)
    {
        for (int x = 0; x < 32; ++x)
        {
            // A partly transparent pixel is blended with the background and would not equal the
            // icon's own, so only opaque pixels are compared.
            if (qAlpha(icon.pixel(x, y)) != 255)
                continue;
            ++opaque;
            EXPECT_EQ(painted.pixel(dialog.at.x() + x, dialog.at.y() + y), icon.pixel(x, y));
        }
    }
    // Keeps the loop from passing without having compared anything, as it would with an icon that
    // has no opaque pixels.
    EXPECT_GT(opaque, 50);
    EXPECT_EQ(painted.pixel(1, 1), client->palette().window().color().rgb())
        << "WM_ICONERASEBKGND filled the background";

    // The dialog isn't handling a paint message here, so the context can't draw and DrawIcon has
    // to report failure.
    CPaintDC outside(&dialog);
    EXPECT_FALSE(outside.DrawIcon(0, 0, dialog.m_hIcon)) << "no painting outside WM_PAINT";
}

TEST(WindowIcon, SetIconTakesTheIconAndReturnsThePreviousOne)
{
    CIconDialog dialog;
    ASSERT_TRUE(dialog.Create(kEmptyDialog));
    const LRESULT icon = reinterpret_cast<LRESULT>(dialog.m_hIcon);
    // The answer is the icon held before. The big and small icons are kept apart, so both first
    // calls give 0, and only the second call for the big one gives the handle back.
    EXPECT_EQ(dialog.SendMessage(WM_SETICON, ICON_BIG, icon), 0);
    EXPECT_EQ(dialog.SendMessage(WM_SETICON, ICON_SMALL, icon), 0);
    EXPECT_EQ(dialog.SendMessage(WM_SETICON, ICON_BIG, icon), icon);
    const QList<QSize> sizes = dialog.GetWidget()->windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_TRUE(sizes.contains(QSize(48, 48)));
    EXPECT_EQ(dialog.SendMessage(WM_QUERYDRAGICON), icon);

    CDialog plain;
    ASSERT_TRUE(plain.Create(kVisibleDialog));
    EXPECT_EQ(plain.SendMessage(WM_QUERYDRAGICON), 0) << "no entry: the default has no icon";
}

TEST(SystemCommands, MenuComesWithTheWindow)
{
    CDialog dialog;
    // The menu belongs to the window and not to the dialog object, so a caller has to create the
    // window first and be ready for a null pointer.
    EXPECT_EQ(dialog.GetSystemMenu(FALSE), nullptr) << "no window yet";
    ASSERT_TRUE(dialog.Create(kVisibleDialog));
    CMenu* menu = dialog.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    // Compares addresses: a second request must hand out the same object and not build another.
    EXPECT_EQ(dialog.GetSystemMenu(FALSE), menu) << "one menu per window";
}
} // namespace
