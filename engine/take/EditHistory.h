// CEditHistory: every state of a take's edits since it was recorded, for Undo and Redo.
#pragma once

#include "engine/take/TakeEdit.h"

#include <vector>

class CEditHistory
{
public:
    // Starts again with the take as recorded, `frames` long.
    void Reset(std::int64_t frames);
    const TakeEdit& Current() const { return m_states[m_current]; }
    // Makes `edit` the current state; the states that Redo would have given are gone. An
    // edit that changes nothing is no new state.
    void Apply(const TakeEdit& edit);
    bool CanUndo() const { return m_current > 0; }
    bool CanRedo() const { return m_current + 1 < m_states.size(); }
    void Undo();
    void Redo();

private:
    std::vector<TakeEdit> m_states{TakeEdit{}};
    std::size_t m_current = 0;
};
