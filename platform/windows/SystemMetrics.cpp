#include "platform/core/WinDefs.h"

#include <QGuiApplication>
#include <QScreen>

int GetSystemMetrics(int index)
{
    switch (index)
    {
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CXMAXIMIZED:
        case SM_CYMAXIMIZED:
        {
            const QScreen* screen = QGuiApplication::primaryScreen();
            if (screen == nullptr)
                return 0;
            const QRect area = screen->availableGeometry();
            return index == SM_CXMAXIMIZED ? area.width() : area.height();
        }
        default:
            return 0;
    }
}
