// Helpers that drive the program's dialogs in GUI tests.
//
// A modal dialog blocks in DoModal, so a test schedules what the user does first and then
// calls DoModal; a step that opens another modal window schedules the next step the same
// way before it acts:
//
//   const INT_PTR result = DoModalWith(dialog, [&] {
//       When([] { return ActiveFileDialog() != nullptr; },
//            [] { ActiveFileDialog()->reject(); });
//       Control<QPushButton>(dialog, IDC_SAVE)->click();   // opens the file dialog
//       Control<QPushButton>(dialog, IDCANCEL)->click();
//   });
#pragma once

#include "platform/windows/Dialog.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

class QAction;
class QFileDialog;
class QMenu;

// Runs the event loop until `condition` holds; false when `timeout` passed first. The
// deadline loop is fixtures::WaitUntil's, with the events processed between two checks.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs `action` from the event loop once `ready` holds (checked every few milliseconds).
// The test fails if `ready` does not hold within `timeout`.
void When(std::function<bool()> ready, std::function<void()> action,
          std::chrono::milliseconds timeout = std::chrono::seconds(10));

// DoModal, with `steps` run once the dialog shows. If the dialog is still open after
// `timeout`, the test fails, every modal window above it is closed and the dialog ends
// with -1, so a broken test cannot hang. If the dialog ends before `steps`, or a step
// scheduled with When while it was open, has run, the test fails and the step is dropped.
INT_PTR DoModalWith(CDialog& dialog, std::function<void()> steps,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The control with the id in a dialog's window (nullptr when none, or of another type).
template <class Widget = QWidget>
Widget* Control(const CWnd& dialog, int id)
{
    QWidget* window = dialog.GetWidget();
    return window != nullptr ? window->findChild<Widget*>(QStringLiteral("id_%1").arg(id))
                             : nullptr;
}

// The menu bar command with the id in a dialog's window, nullptr when none.
QAction* MenuCommand(const CWnd& dialog, unsigned id);

// The system menu stand-in that is open now, nullptr when none.
QMenu* OpenSystemMenu();
// The action of an open menu whose text is `text` (with its '&' marks), nullptr when none.
QAction* MenuAction(QMenu* menu, const QString& text);

// The progress window that shows now (a modal window with a progress bar of its own), nullptr
// when none.
QWidget* OpenProgress();

// The file dialog that is open now, nullptr when none.
QFileDialog* ActiveFileDialog();
// Types `name` into the open file dialog's name field and accepts it, as pressing Save does.
void ChooseFile(QFileDialog* dialog, const QString& name);

// A left click at the centre of `widget`, delivered through its window as the window
// system delivers a user's click: dropped while a modal window blocks that window.
// (QTest::mouseClick on a widget hands the event to the widget directly, past modality.)
void ClickAsUser(QWidget* widget);

// Sends a key press and release to the widget that has the keyboard focus in `window`.
void PressKey(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
