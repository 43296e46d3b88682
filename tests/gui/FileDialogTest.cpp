// The save dialog over Qt's own file dialog, driven offscreen.
#include "platform/windows/FileDialog.h"

#include "app/SaveFileDialog.h"
#include "platform/windows/WinApp.h"
#include "tests/gui/TestTemplates.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ScratchFolder.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace
{
// Drives the save dialog through its real modal loop and checks what Qt's dialog is given and
// which path comes back. DoModal blocks until the dialog closes, so a test hands its steps over
// beforehand, and they run inside that loop and must end it by choosing a file or rejecting. The
// fixture's answerer records message boxes, which lets a test tell whether an overwrite was asked
// about. Expected paths are built from the scratch folder, with the extension the dialog should
// have settled on.
constexpr const char* kFilter = "WAV (*.wav)|*.wav||";

// DoModal with `steps` run on the file dialog once it shows; a dialog still open after
// 20 s fails the test and is cancelled.
INT_PTR DoModalWith(CFileDialog& dialog, std::function<void(QFileDialog*)> steps)
{
    // This has to be armed before DoModal, which does not return until the dialog has closed. The
    // steps are captured by value because they run later, from the event loop.
    When([] { return ActiveFileDialog() != nullptr; }, [steps] { steps(ActiveFileDialog()); });
    // The guard lives on the stack, so returning from DoModal destroys it and it cannot fire into
    // a later test.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout,
                     []
                     {
                         ADD_FAILURE() << "the file dialog was still open";
                         // Looked up again when the time is up, as the dialog may be absent by
                         // then; rejecting it lets DoModal return rather than hang the run.
                         if (QFileDialog* open = ActiveFileDialog())
                             open->reject();
                     });
    guard.start(20000);
    return dialog.DoModal();
}

QString QtPath(const std::filesystem::path& path)
{
    // On this platform a path is a string of bytes; decodeName turns them into a QString with the
    // encoding Qt uses for file names.
    return QFile::decodeName(path.c_str());
}

CString PathOf(const fixtures::ScratchFolder& folder, const char* name)
{
    return CString((folder.Path() / name).c_str());
}

class FileDialog : public testing::Test
{
protected:
    const fixtures::ScratchFolder m_folder;
    MessageBoxAnswerer m_answerer;
    // FALSE makes it a save dialog and the null name leaves it without a proposal. The overwrite
    // flag is what makes the question in the overwrite tests appear.
    CFileDialog m_dialog{FALSE, "wav", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kFilter};
};

TEST_F(FileDialog, OffersTheFilterAsAQtSaveDialog)
{
    QStringList filters;
    QString suffix;
    bool saving = false;
    bool ownDialog = false;
    DoModalWith(m_dialog,
                [&](QFileDialog* dialog)
                {
                    // Everything is copied out here, while the dialog is known to exist; the
                    // checks run after DoModal has returned.
                    filters = dialog->nameFilters();
                    suffix = dialog->defaultSuffix();
                    saving = dialog->acceptMode() == QFileDialog::AcceptSave;
                    ownDialog = dialog->testOption(QFileDialog::DontUseNativeDialog);
                    dialog->reject();
                });
    // The bar-separated filter holds pairs of text and pattern and ends with a double bar, so "WAV
    // (*.wav)|*.wav||" is one entry, of which Qt gets the text part.
    EXPECT_EQ(filters, QStringList{"WAV (*.wav)"});
    EXPECT_EQ(suffix, "wav");
    EXPECT_TRUE(saving);
    EXPECT_TRUE(ownDialog);
}

TEST_F(FileDialog, CancelIsNotOkAndKeepsThePath)
{
    EXPECT_EQ(DoModalWith(m_dialog, [](QFileDialog* dialog) { dialog->reject(); }), IDCANCEL);
    EXPECT_EQ(m_dialog.GetPathName(), "");
}

struct NameCase
{
    const char* name;
    const char* typed;
    const char* chosen;
};

// The default extension is added only to a name that has none: "take" becomes "take.wav", while
// "take.raw" stays as typed and does not turn into "take.raw.wav".
const NameCase kNameCases[] = {
    {"without_extension_gets_wav", "take", "take.wav"},
    {"with_blanks", "my take", "my take.wav"},
    {"wav_extension_kept", "take.wav", "take.wav"},
    {"other_extension_kept", "take.raw", "take.raw"},
};

class FileDialogName : public FileDialog, public testing::WithParamInterface<NameCase>
{
};

TEST_P(FileDialogName, GivesTheFullPathOfTheChosenFile)
{
    const NameCase& row = GetParam();
    const INT_PTR result =
        DoModalWith(m_dialog, [&](QFileDialog* dialog)
                    { ChooseFile(dialog, QtPath(m_folder.Path() / row.typed)); });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(m_dialog.GetPathName(), PathOf(m_folder, row.chosen));
    EXPECT_TRUE(m_answerer.Messages().empty()) << "a new file is not asked about";
}

INSTANTIATE_TEST_SUITE_P(Names, FileDialogName, testing::ValuesIn(kNameCases),
                         [](const testing::TestParamInfo<NameCase>& info)
                         { return std::string(info.param.name); });

// For a refusal the result is IDCANCEL only because the test then rejects the dialog itself; the
// answer No alone does not end DoModal.
struct OverwriteCase
{
    const char* name;
    QMessageBox::StandardButton reply;
    INT_PTR result;
};

const OverwriteCase kOverwriteCases[] = {
    {"replace_confirmed", QMessageBox::Yes, IDOK},
    {"replace_refused", QMessageBox::No, IDCANCEL},
};

class FileDialogOverwrite : public FileDialog, public testing::WithParamInterface<OverwriteCase>
{
};

TEST_P(FileDialogOverwrite, AsksBeforeAnExistingFileIsChosen)
{
    const OverwriteCase& row = GetParam();
    QFile existing(QtPath(m_folder.Path() / "old.wav"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    m_answerer.SetReply(row.reply);
    bool stillOpen = false;
    const INT_PTR result = DoModalWith(m_dialog,
                                       [&](QFileDialog* dialog)
                                       {
                                           // The typed name has no extension, so a question about
                                           // "old.wav" shows that the extension was added before
                                           // the check for an existing file.
                                           ChooseFile(dialog, QtPath(m_folder.Path() / "old"));
                                           // Choosing has already been through the question here.
                                           // After No the dialog is still up and has to be
                                           // rejected, or DoModal would run on until the 20 s
                                           // guard fails the test.
                                           stillOpen =
                                               ActiveFileDialog() == dialog && dialog->isVisible();
                                           if (stillOpen)
                                               dialog->reject();
                                       });
    ASSERT_EQ(m_answerer.Messages().size(), 1u);
    EXPECT_TRUE(m_answerer.Messages()[0].text.contains("old.wav"));
    EXPECT_EQ(stillOpen, row.result != IDOK) << "a refused replacement returns to the dialog";
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(m_dialog.GetPathName(), row.result == IDOK ? PathOf(m_folder, "old.wav") : "");
}

INSTANTIATE_TEST_SUITE_P(Replies, FileDialogOverwrite, testing::ValuesIn(kOverwriteCases),
                         [](const testing::TestParamInfo<OverwriteCase>& info)
                         { return std::string(info.param.name); });

// The same CFileDialog object is shown twice: the first choice has to survive in it and come back
// as the folder and name of the second, and cancelling the second must not clear it.
TEST_F(FileDialog, NextDoModalProposesTheLastChoice)
{
    ASSERT_EQ(DoModalWith(m_dialog, [&](QFileDialog* dialog)
                          { ChooseFile(dialog, QtPath(m_folder.Path() / "first")); }),
              IDOK);
    QString folder;
    QString name;
    DoModalWith(m_dialog,
                [&](QFileDialog* dialog)
                {
                    folder = dialog->directory().absolutePath();
                    // "fileNameEdit" is the object name of the name field in Qt's own dialog; a
                    // native dialog would have no such child.
                    name = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
                    dialog->reject();
                });
    EXPECT_EQ(folder, QDir(QtPath(m_folder.Path())).absolutePath());
    EXPECT_EQ(name, "first.wav");
    EXPECT_EQ(m_dialog.GetPathName(), PathOf(m_folder, "first.wav")) << "cancel keeps it";
}

TEST_F(FileDialog, WithoutParentTheMainWindowOwnsIt)
{
    // A value that is neither null nor a real widget: if the steps never ran, the check for null
    // would fail instead of passing by accident. It is never dereferenced.
    QWidget* ownerWithoutMainWindow = reinterpret_cast<QWidget*>(1);
    DoModalWith(m_dialog,
                [&](QFileDialog* dialog)
                {
                    ownerWithoutMainWindow = dialog->parentWidget();
                    dialog->reject();
                });
    EXPECT_EQ(ownerWithoutMainWindow, nullptr);

    CDialog mainWindow(kCommandsDialog);
    AfxGetApp()->m_pMainWnd = &mainWindow;
    QWidget* owner = nullptr;
    QWidget* mainWidget = nullptr;
    DoModalWith(mainWindow,
                [&]
                {
                    mainWidget = mainWindow.GetWidget();
                    // Armed before the inner DoModal, which blocks. Its steps close both levels:
                    // the reject ends the file dialog and the click on Cancel ends the main
                    // window's loop around it.
                    When([] { return ActiveFileDialog() != nullptr; },
                         [&]
                         {
                             owner = ActiveFileDialog()->parentWidget();
                             ActiveFileDialog()->reject();
                             Control<QPushButton>(mainWindow, IDCANCEL)->click();
                         });
                    m_dialog.DoModal();
                });
    // The main window is a local variable, so the application must not keep a pointer to it beyond
    // this test.
    AfxGetApp()->m_pMainWnd = nullptr;
    // Without this check two null pointers would compare equal below and the test would pass with
    // no owner at all.
    EXPECT_NE(owner, nullptr);
    EXPECT_EQ(owner, mainWidget);
}

// Checks the derived class's runtime type information, its own name and CFileDialog as direct
// base, and then that it still chooses a file as the base does. The folder is new, so "take.wav"
// does not exist and no overwrite question comes up.
TEST(SaveFileDialog, IsTheFileDialogUnderItsOwnName)
{
    CSaveFileDialog dialog(FALSE, "wav", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kFilter);
    EXPECT_STREQ(dialog.GetRuntimeClass()->m_lpszClassName, "CSaveFileDialog");
    EXPECT_EQ(dialog.GetRuntimeClass()->m_pBaseClass, RUNTIME_CLASS(CFileDialog));
    EXPECT_TRUE(dialog.IsKindOf(RUNTIME_CLASS(CDialog)));
    const fixtures::ScratchFolder folder;
    ASSERT_EQ(DoModalWith(dialog, [&](QFileDialog* open)
                          { ChooseFile(open, QtPath(folder.Path() / "take")); }),
              IDOK);
    EXPECT_EQ(dialog.GetPathName(), PathOf(folder, "take.wav"));
}
} // namespace
