// Renders the recorder's dialog templates to PNG files for a look at their layout:
//   render_dialogs OUTPUT_DIR   (any Qt platform; offscreen when none is set)
#include "platform/windows/Dialog.h"
#include "platform/windows/WinApp.h"
#include "res/PeltoResources.h"
#include "res/resource.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    AfxAddResourceTable(PeltoResources());
    CWinApp app;
    AfxWinInit(argc, argv);
    const QDir output(QString::fromLocal8Bit(argv[1]));
    for (UINT id : {IDD_ABOUTBOX, IDD_PELTO_DIALOG, IDD_SETUP, IDD_OPTIONS})
    {
        CDialog dialog;
        if (!dialog.Create(id))
            return 1;
        QWidget* window = dialog.GetWidget();
        window->show();
        QApplication::processEvents();
        const QString path = output.filePath(QStringLiteral("dialog_%1.png").arg(id));
        if (!window->grab().save(path))
            return 1;
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
