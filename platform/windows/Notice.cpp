/*
 * Announces news to assistive technology by showing a tiny child widget whose accessible name is
 * the news. Tell creates the widget on first use, renames it while hidden, shows it and starts a
 * single-shot timer that hides it again. State holds both the widget and the timer, and the
 * widget's parent is the owner's top-level window, so either side may go first.
 */
#include "platform/windows/Notice.h"

#include "platform/windows/Wnd.h"
#include "platform/windows/qt/WidgetText.h"
#include "platform/windows/qt/WndAccess.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace
{
// Long enough for a screen reader to ask the notice its name while it shows.
constexpr int kShownMs = 3000;

class NoticeWidget : public QWidget
{
public:
    explicit NoticeWidget(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 1, 1);
        // Hidden until told, not shown with its window.
        setVisible(false);
    }
};

class NoticeAccessible : public QAccessibleWidget
{
public:
    explicit NoticeAccessible(NoticeWidget* notice)
        : QAccessibleWidget(notice, QAccessible::Notification)
    {
    }
};

// Qt asks a factory about objects of other classes too; null leaves those to the other factories.
QAccessibleInterface* NoticeInterface(const QString&, QObject* object)
{
    auto* notice = dynamic_cast<NoticeWidget*>(object);
    return notice != nullptr ? new NoticeAccessible(notice) : nullptr;
}
} // namespace

struct CNotice::State
{
    // Becomes null when the parent window deletes the widget; the next Tell then makes a new one.
    QPointer<NoticeWidget> widget;
    QTimer hide;
};

CNotice::CNotice(CWnd& owner) : m_owner(owner), m_state(std::make_unique<State>())
{
    m_state->hide.setSingleShot(true);
    m_state->hide.setInterval(kShownMs);
    QObject::connect(&m_state->hide, &QTimer::timeout,
                     [state = m_state.get()]
                     {
                         if (state->widget != nullptr)
                             state->widget->hide();
                     });
}

CNotice::~CNotice()
{
    // Deletes nothing when the window has already taken the widget with it.
    delete m_state->widget.data();
}

void CNotice::Tell(LPCTSTR lpszNews)
{
    QWidget* owner = WndAccess::State(m_owner).widget;
    if (owner == nullptr)
        return;
    if (m_state->widget == nullptr)
    {
        // The static runs the installation once for the whole program, however many notices exist.
        [[maybe_unused]] static const bool installed = []
        {
            QAccessible::installFactory(NoticeInterface);
            return true;
        }();
        m_state->widget = new NoticeWidget(owner->window());
    }
    NoticeWidget* notice = m_state->widget;
    // Shown again from hidden, so that news that comes while one still shows is told too.
    notice->hide();
    notice->setAccessibleName(ToQString(lpszNews));
    notice->show();
    // Starting a running timer restarts it, so news told 2000 ms after the last still shows for
    // the full 3000 ms.
    m_state->hide.start();
}
