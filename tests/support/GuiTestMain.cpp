// The main of the GUI test programs: a QApplication on the offscreen platform (unless
// QT_QPA_PLATFORM names another), the recorder's resources, and an application object
// when the program under test defines none, so that message boxes have the application
// name (the test program's file name) as their caption.
#include "platform/windows/WinApp.h"
#include "res/PeltoResources.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace
{
// The offscreen platform says so whenever a window asks it for what it lacks (raising,
// grabbing the keyboard); those lines tell a test reader nothing.
void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(FilterMessages);
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    AfxAddResourceTable(PeltoResources());
    std::optional<CWinApp> fallbackApp;
    if (AfxGetApp() == nullptr)
        fallbackApp.emplace();
    AfxWinInit(argc, argv);
    return RUN_ALL_TESTS();
}
