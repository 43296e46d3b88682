/*
 * Asks the engine and the journal how a take, a wait or a play ended and shows a message box for
 * what went wrong; a normal end shows nothing. The engine's answers are not remembered here, so
 * the caller must ask once per end. Only the journal's trouble is held back after its first
 * telling.
 */
#include "app/TakeNews.h"

#include "app/TakeMessages.h"

CTakeNews::CTakeNews(CWnd& window, CAudioEngine& engine, const CTakeJournal& journal)
    : m_window(window), m_engine(engine), m_journal(journal)
{
}

void CTakeNews::TellHowTheTakeEnded()
{
    if (m_engine.RecordingEndedEarly())
    {
        m_window.MessageBox(InputStoppedMessage(m_engine.RecordedSeconds()));
    }
    if (m_engine.InputOverflows() > 0)
        m_window.MessageBox(OverflowMessage(m_engine.InputOverflows()));
    if (m_journal.Error() != 0)
        TellNotJournaled();
}

void CTakeNews::TellHowTheWaitEnded()
{
    if (m_engine.FollowLostWait())
        m_window.MessageBox(WaitStoppedMessage());
}

void CTakeNews::TellHowThePlayEnded()
{
    if (m_engine.PlaybackEndedEarly())
        m_window.MessageBox(OutputStoppedMessage(m_engine.PlayedSeconds()));
}

void CTakeNews::TellNotJournaled()
{
    if (m_toldNotJournaled)
        return;
    // Set before the box opens, so that a call made while it is still up returns at once.
    m_toldNotJournaled = true;
    m_window.MessageBox(
        NotJournaledMessage(m_journal.Folder(), m_journal.Error(), m_journal.NotMade()));
}
