// Icon and bitmap resources as Qt images (platform-internal).
#pragma once

#include "platform/core/WinDefs.h"
#include "platform/windows/qt/Internal.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

// Icon resource `id`, decoded once and kept for the whole process; nullptr when missing.
HICON LoadIconResource(UINT id);
QIcon IconOf(HICON icon);
// The icon's picture at `size` pixels: the smallest of its images at least that large
// (else the largest), scaled to fit.
QImage IconImage(HICON icon, int size);
// Bitmap resource `id`; a null pixmap when missing.
QPixmap LoadBitmapResource(UINT id);
