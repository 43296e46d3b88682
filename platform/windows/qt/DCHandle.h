// What a device context handle (HDC) holds (platform-internal): a painter on a widget
// while that widget paints.
#pragma once

#include "platform/windows/qt/Internal.h"

#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <memory>

struct HDC__
{
    QPointer<QWidget> widget;
    std::unique_ptr<QPainter> painter;
};
