/*
 * Undo and Redo only move an index through a list of whole edit states.
 */
#include "engine/take/EditHistory.h"

void CEditHistory::Reset(std::int64_t frames)
{
    m_states.assign(1, TakeEdit::Whole(frames));
    m_current = 0;
}

void CEditHistory::Apply(const TakeEdit& edit)
{
    if (edit == Current())
        return;
    // At index 1 of 4 states, 2 stay before the push.
    m_states.resize(m_current + 1);
    m_states.push_back(edit);
    ++m_current;
}

void CEditHistory::Undo()
{
    if (CanUndo())
        --m_current;
}

void CEditHistory::Redo()
{
    if (CanRedo())
        ++m_current;
}
