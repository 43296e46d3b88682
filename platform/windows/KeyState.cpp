/*
 * Reports Shift or Control, as Qt's modifiers hold them, as down through the sign bit; any other
 * key gives 0.
 */
#include "platform/core/WinDefs.h"

#include <QGuiApplication>

short GetKeyState(int nVirtKey)
{
    const Qt::KeyboardModifiers held = QGuiApplication::keyboardModifiers();
    const bool down = (nVirtKey == int(VK_SHIFT) && held.testFlag(Qt::ShiftModifier)) ||
                      (nVirtKey == int(VK_CONTROL) && held.testFlag(Qt::ControlModifier));
    return down ? short(0x8000) : short(0);
}
