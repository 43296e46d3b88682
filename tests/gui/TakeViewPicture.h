// The recorder window's take view, and what its picture shows, for the tests that read it.
#pragma once

#include "app/RecorderDialog.h"
#include "res/resource.h"
#include "tests/support/DialogDriver.h"

#include <QImage>
#include <QWidget>

#include <vector>

inline QWidget* TakeView(CRecorderDialog& d)
{
    return Control(d, IDC_TAKEVIEW);
}

// The columns of a control's picture (the take view's unless named) that hold a pixel of
// `colour`.
inline std::vector<int> ColumnsIn(CRecorderDialog& d, QRgb colour, int id = IDC_TAKEVIEW)
{
    const QImage image = Control(d, id)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
    {
        for (int y = 0; y < image.height(); ++y)
        {
            if (image.pixel(x, y) == colour)
            {
                columns.push_back(x);
                break;
            }
        }
    }
    return columns;
}
