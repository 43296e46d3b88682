// The fixture of the recorder window's tests: a fresh registry store with a complete device
// choice, a fresh folder for take journals, the fake audio library, a fresh current folder,
// and the window run modally with the steps of a test, with the options it is given.
#pragma once

#include "app/RecorderDialog.h"
#include "platform/windows/WinApp.h"
#include "res/resource.h"
#include "setup/DeviceSettings.h"
#include "setup/RecorderOptionsStore.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/FakePortAudio.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/TempRegistry.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

// The texts of the audio library, as the window shows them.
inline QString LibraryText(PaError error)
{
    return QString::fromLatin1(Pa_GetErrorText(error));
}

class RecorderWindowTest : public TempRegistry
{
protected:
    void SetUp() override
    {
        TempRegistry::SetUp();
        setenv("XDG_STATE_HOME", (m_folder + "/state").c_str(), 1);
        fakepa::Reset();
        fakepa::State().devices = {{"default"}, {"Line In"}};
        // A complete device choice, so that the Setup window stays out of the way.
        StoreDevices("default", "default");
        StoreOptions(options);
        m_previousFolder = std::filesystem::current_path();
        std::filesystem::create_directory(m_folder + "/work");
        std::filesystem::current_path(m_folder + "/work");
    }

    void TearDown() override
    {
        std::filesystem::current_path(m_previousFolder);
        EXPECT_EQ(fakepa::OpenStreamCount(), 0) << "a stream was left open";
        fakepa::Reset();
        TempRegistry::TearDown();
    }

    static void StoreDevices(const char* input, const char* output)
    {
        CDeviceSettings settings;
        settings.SetInputDevice(input);
        settings.SetOutputDevice(output);
        settings.SaveToRegistry();
    }

    // The options the tests choose, in the store as the Options window keeps them, for a
    // window that loads them at start.
    void StoreOptions(const RecorderOptions& chosen)
    {
        m_stored = chosen;
        CRecorderOptionsStore().Save(chosen);
    }

    // Hands `commandLine` over, then runs the window with `steps` once it shows.
    INT_PTR Run(const char* commandLine, const std::function<void(CRecorderDialog&)>& steps)
    {
        if (options != m_stored)
            StoreOptions(options);
        CRecorderDialog dialog;
        AfxGetApp()->m_pMainWnd = &dialog;
        dialog.TakeCommandLine(commandLine);
        const INT_PTR result = DoModalWith(dialog, [&] { steps(dialog); });
        AfxGetApp()->m_pMainWnd = nullptr;
        return result;
    }

    std::filesystem::path Work(const std::string& name) const
    {
        return std::filesystem::path(m_folder) / "work" / name;
    }
    // Where the window keeps its take journal and finds those of other recorders.
    std::filesystem::path JournalFolder() const
    {
        return std::filesystem::path(m_folder) / "state" / "pelto";
    }
    std::string Quoted(const std::string& path) const
    {
        return "\"a\" \"b\" \"" + path + "\" \"d\"";
    }

    static QLineEdit* MaxSeconds(CRecorderDialog& d)
    {
        return Control<QLineEdit>(d, IDC_MAXSECONDS);
    }
    static QString Status(CRecorderDialog& d) { return Control<QLabel>(d, IDC_STATUS)->text(); }
    static void Click(CRecorderDialog& d, int id) { Control<QAbstractButton>(d, id)->click(); }

    // Types into Max Seconds as a user does: select what is there, type over it.
    static void TypeSeconds(CRecorderDialog& d, const QString& text)
    {
        QLineEdit* edit = MaxSeconds(d);
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, text);
    }

    // Records `frames` frames of the fake library's ramp, then stops.
    static void RecordAndStop(CRecorderDialog& d, int channelsId, int frames)
    {
        TypeSeconds(d, "1");
        Click(d, channelsId);
        Click(d, IDC_RECORD);
        fakepa::Stream* stream = fakepa::Streams().back();
        fakepa::Pump(stream, static_cast<unsigned long>(frames));
        Click(d, IDC_STOP);
    }

    // The Options window, and its field `id`.
    static QWidget* OptionsWindow()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == QLatin1String("dialog_141"))
                return window;
        return nullptr;
    }
    static bool OptionsShowing()
    {
        return OptionsWindow() != nullptr && OptionsWindow()->isVisible();
    }
    template <class Widget = QWidget>
    static Widget* Field(int id)
    {
        return OptionsWindow()->findChild<Widget*>(QStringLiteral("id_%1").arg(id));
    }
    // Tools, Options, with `steps` run once the window shows; returns when it has closed.
    static void WithOptions(CRecorderDialog& d, std::function<void()> steps)
    {
        When(OptionsShowing, std::move(steps));
        MenuCommand(d, ID_TOOLS_OPTIONS)->trigger();
        EXPECT_FALSE(OptionsShowing());
    }

    static const SampleBuffer& TakeOf(const fakepa::Stream* stream)
    {
        return *static_cast<const SampleBuffer*>(stream->userData);
    }

    // The options the window opens with: those of the window before input monitoring, unless
    // a test asks for more.
    static RecorderOptions WindowWithoutMonitoring()
    {
        RecorderOptions options;
        options.showInputLevel = false;
        return options;
    }

    RecorderOptions options = WindowWithoutMonitoring();
    RecorderOptions m_stored;
    MessageBoxAnswerer answerer;
    std::filesystem::path m_previousFolder;
};
