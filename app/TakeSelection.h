// CTakeSelection: the frames the user has selected in the take view, and the caret that the
// keys move. Frames count in the take as edited, the one the view shows, from 0 to its
// length.
//
// It is an anchor and a caret: the selection is the frames between them, none when they
// meet. A press of the mouse sets both (Shift moves only the caret), a drag moves the caret;
// an arrow key moves the caret and, without Shift, the anchor with it.
#pragma once

#include <cstdint>
#include <string>

class CTakeSelection
{
public:
    // A take or an edit of `frames`: no selection, the caret at the start.
    void Reset(std::int64_t frames);

    // The mouse, at `frame`: a press starts a selection there, or with `extend` stretches
    // the selection from its anchor to there; a drag moves its far end.
    void Press(std::int64_t frame, bool extend);
    void DragTo(std::int64_t frame);

    // The caret `frames` on (back when negative), or to `frame`, within the take; with
    // `extend` the selection stretches to it.
    void MoveCaret(std::int64_t frames, bool extend);
    void CaretTo(std::int64_t frame, bool extend);

    // Clears the selection; the caret stays.
    void Clear();

    bool HasSelection() const { return m_anchor != m_caret; }
    std::int64_t First() const { return m_anchor < m_caret ? m_anchor : m_caret; }
    std::int64_t End() const { return m_anchor < m_caret ? m_caret : m_anchor; }
    std::int64_t Caret() const { return m_caret; }

    // "0.512 – 1.250 s, 0.738 s", as the view shows it, at `sampleRate`.
    std::string Text(std::int32_t sampleRate) const;
    // "selected 0.512 to 1.250 seconds", as the view's description says it.
    std::string Words(std::int32_t sampleRate) const;

private:
    std::int64_t Within(std::int64_t frame) const;

    std::int64_t m_frames = 0;
    std::int64_t m_anchor = 0;
    std::int64_t m_caret = 0;
};
