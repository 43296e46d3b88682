// CAudioEngine, continued: the edit that Play and Save apply to the take, and the part of the
// edited take that the next Play plays.
#include "engine/audio/AudioEngine.h"

#include <algorithm>

void CAudioEngine::SetTakeEdit(const TakeEdit& edit)
{
    m_edit = edit;
}

const TakeEdit& CAudioEngine::GetTakeEdit() const
{
    if (m_edit)
        return *m_edit;
    m_wholeTake = TakeEdit::Whole(TakeFrames());
    return m_wholeTake;
}

std::int64_t CAudioEngine::KeptFrames() const
{
    return m_edit ? m_edit->Frames() : TakeFrames();
}

void CAudioEngine::SetPlayRange(std::int64_t first, std::int64_t end)
{
    m_playFirst = first;
    m_playEnd = end;
}

std::int64_t CAudioEngine::TakeFrames() const
{
    const SampleBuffer& take = *m_take;
    return take.channels > 0 ? take.recorded.load(std::memory_order_acquire) / take.channels : 0;
}

const TakeEdit* CAudioEngine::AppliedEdit() const
{
    // An edit that keeps the whole take and changes none of its samples is the take itself.
    if (!m_edit || (m_edit->ChangesNoSample() && m_edit->first == 0 && m_edit->end == TakeFrames()))
        return nullptr;
    return &*m_edit;
}

void CAudioEngine::ForgetEdit()
{
    m_edit.reset();
    m_playFirst = 0;
    m_playEnd = 0;
    m_take->edit = nullptr;
}

void CAudioEngine::PreparePlayEdit()
{
    SampleBuffer& take = *m_take;
    const TakeEdit* edit = AppliedEdit();
    const bool whole = m_playFirst == m_playEnd;
    take.edit = nullptr;
    take.playFrom = 0;
    take.playFrames = 0;
    if (edit == nullptr && whole)
        return;
    // The callback reads its own copy: the window may set the next edit while this one plays.
    m_playEdit = edit != nullptr ? *edit : TakeEdit::Whole(TakeFrames());
    const std::int64_t kept = m_playEdit.Frames();
    const std::int64_t first = whole ? 0 : std::clamp<std::int64_t>(m_playFirst, 0, kept);
    const std::int64_t end = whole ? kept : std::clamp<std::int64_t>(m_playEnd, first, kept);
    take.edit = &m_playEdit;
    take.playFrom = static_cast<std::int32_t>(first);
    take.playFrames = static_cast<std::int32_t>(end - first);
}

std::int64_t CAudioEngine::PlayEnd() const
{
    const SampleBuffer& take = *m_take;
    return take.edit != nullptr ? take.playFrames : TakeFrames();
}
