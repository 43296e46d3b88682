// What a device context handle (HDC) holds (platform-internal): a painter on a widget
// while that widget paints, and how text is drawn.
#pragma once

#include "platform/core/WinDefs.h"
#include "platform/windows/qt/Internal.h"

#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <memory>

struct HDC__
{
    QPointer<QWidget> widget;
    std::unique_ptr<QPainter> painter;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
};

inline QColor ToQColor(COLORREF color)
{
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}
