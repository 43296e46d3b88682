/*
 * Turns the Edit menu's commands into states of the take's edit history. Each handler asks CanAct,
 * changes m_history and ends in Show, which hands the current state on. NewTake has to run when a
 * take starts and again when it has ended, because the length it notes in m_frames opens or closes
 * editing.
 */
#include "app/EditCommands.h"

#include "app/TakeMessages.h"
#include "engine/take/SoundLevel.h"
#include "platform/windows/Menu.h"
#include "res/resource.h"

#include <string>
#include <utility>

namespace
{
// UpdateMenu greys only what is listed here: a command added to the message map alone would not
// follow CanAct in the menu.
constexpr UINT kEditItems[] = {ID_EDIT_TRIM_TO_SELECTION, ID_EDIT_TRIM_SILENCE, ID_EDIT_NORMALISE,
                               ID_EDIT_UNDO, ID_EDIT_REDO};
} // namespace

BEGIN_MESSAGE_MAP(CEditCommands, CCmdTarget)
ON_COMMAND(ID_EDIT_TRIM_TO_SELECTION, &CEditCommands::OnTrimToSelection)
ON_COMMAND(ID_EDIT_TRIM_SILENCE, &CEditCommands::OnTrimSilence)
ON_COMMAND(ID_EDIT_NORMALISE, &CEditCommands::OnNormalise)
ON_COMMAND(ID_EDIT_UNDO, &CEditCommands::OnUndo)
ON_COMMAND(ID_EDIT_REDO, &CEditCommands::OnRedo)
END_MESSAGE_MAP()

CEditCommands::CEditCommands(CAudioEngine& engine, CTakeView& view, const RecorderOptions& options,
                             std::function<void()> changed)
    : m_engine(engine), m_view(view), m_options(options), m_changed(std::move(changed))
{
}

void CEditCommands::NewTake()
{
    // Comes before the length is read: a count taken from a summary that lags would be short, and
    // CanEdit would refuse once the summary grew past it.
    m_view.CatchUp();
    m_frames = m_engine.IsRecording() ? 0 : m_view.Summary().Frames();
    m_history.Reset(m_frames);
    m_noSound = false;
    m_view.ShowEdit();
}

bool CEditCommands::CanEdit() const
{
    // The equality closes editing when the summary no longer has the length the history began
    // with.
    return m_frames > 0 && m_frames == m_view.Summary().Frames() && m_engine.KeptFrames() > 0 &&
           !m_engine.IsPlaying() && !m_engine.IsRecording();
}

bool CEditCommands::CanAct(UINT id) const
{
    if (!CanEdit())
        return false;
    switch (id)
    {
        case ID_EDIT_TRIM_TO_SELECTION:
            return m_view.Selection().HasSelection();
        case ID_EDIT_UNDO:
            return m_history.CanUndo();
        case ID_EDIT_REDO:
            return m_history.CanRedo();
        default:
            return true;
    }
}

void CEditCommands::UpdateMenu(CWnd& window) const
{
    CMenu* menu = window.GetMenu();
    if (menu == nullptr)
        return;
    for (const UINT id : kEditItems)
        menu->EnableMenuItem(id, MF_BYCOMMAND | (CanAct(id) ? MF_ENABLED : MF_GRAYED));
}

CString CEditCommands::StoppedStatus() const
{
    // Tested first, since a Trim Silence that found nothing leaves the earlier edit current, and
    // that would be told instead.
    if (m_noSound)
        return "No sound to keep";
    const TakeEdit& edit = m_history.Current();
    const std::int64_t frames = m_frames;
    if (edit == TakeEdit::Whole(frames) || frames == 0)
        return "Stopped";
    // A double, so that the lengths keep their fractions: at a rate of 48000, 57600 of 144000
    // frames become 1.2 and 3.0.
    const double rate = m_engine.TakeSampleRate();
    return ("Stopped, " +
            PartOfWholeText(double(edit.Frames()) / rate, double(frames) / rate, " of ",
                            " seconds") +
            " kept")
        .c_str();
}

std::int64_t CEditCommands::Frames(int ms) const
{
    // Widened before the product, which can pass 32 bits: 60000 ms at 48000 is 2,880,000,000
    // before the division. Part frames are dropped: 5 ms at 44100 gives 220.
    return std::int64_t{ms} * m_engine.TakeSampleRate() / 1000;
}

EdgeFades CEditCommands::Fades() const
{
    return {Frames(m_options.fadeInMs), Frames(m_options.fadeOutMs)};
}

void CEditCommands::Show()
{
    // The engine comes first, so that whatever the view or the callback reads from it is already
    // the new state.
    m_engine.SetTakeEdit(m_history.Current());
    m_view.ShowEdit();
    m_changed();
}

void CEditCommands::OnTrimToSelection()
{
    if (!CanAct(ID_EDIT_TRIM_TO_SELECTION))
        return;
    m_noSound = false;
    const CTakeSelection& selection = m_view.Selection();
    m_history.Apply(TrimToSelection(m_history.Current(), selection.First(), selection.End(),
                                    m_frames, Fades()));
    Show();
}

void CEditCommands::OnTrimSilence()
{
    if (!CanAct(ID_EDIT_TRIM_SILENCE))
        return;
    const SilenceTrim trim{MagnitudeAt(m_options.trimThresholdDbfs), Frames(m_options.headPadMs),
                           Frames(m_options.tailPadMs), Fades()};
    const std::optional<TakeEdit> edit = ::TrimSilence(m_history.Current(), m_view.Summary(),
                                                       m_engine.Take().samples, m_frames, trim);
    // Without a result the history is untouched, redo states included; only the flag tells the
    // user what happened.
    m_noSound = !edit.has_value();
    if (edit)
        m_history.Apply(*edit);
    Show();
}

void CEditCommands::OnNormalise()
{
    if (!CanAct(ID_EDIT_NORMALISE))
        return;
    m_noSound = false;
    const std::optional<TakeEdit> edit =
        ::Normalise(m_history.Current(), m_engine.Take().samples, m_engine.Take().channels,
                    m_options.normaliseTargetDbfs);
    // Show runs even when no state was added, so that the status can drop an earlier "No sound to
    // keep".
    if (edit)
        m_history.Apply(*edit);
    Show();
}

void CEditCommands::OnUndo()
{
    if (!CanAct(ID_EDIT_UNDO))
        return;
    m_noSound = false;
    m_history.Undo();
    Show();
}

void CEditCommands::OnRedo()
{
    if (!CanAct(ID_EDIT_REDO))
        return;
    m_noSound = false;
    m_history.Redo();
    Show();
}
