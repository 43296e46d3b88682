#include "app/LeftoverOffer.h"

#include "app/TakeMessages.h"
#include "platform/windows/ProgressDialog.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace
{
// Shows how far the keep is while its samples are copied, until it has finished; Cancel stops
// it.
void ShowKeeping(CWnd& window, const CTakeJournal::Leftover& leftover,
                 CTakeJournal::Keeping& keeping)
{
    CProgressDialog progress(KeepingMessage(leftover), &window);
    progress.DoModal(
        [&]
        {
            if (keeping.Finished())
                return CProgressDialog::kFinished;
            return int(keeping.Copied() * 1000 / std::max<std::int64_t>(keeping.Samples(), 1));
        },
        [&] { keeping.Cancel(); });
}
} // namespace

void OfferLeftoverTakes(CWnd& window, CTakeJournal& journal, CAudioEngine& engine, CTakeView& view)
{
    // They stay locked while they are asked about, so that a recorder starting meanwhile
    // does not offer them too.
    std::vector<CTakeJournal::Leftover> leftovers = journal.FindLeftovers();
    for (CTakeJournal::Leftover& leftover : leftovers)
    {
        if (window.MessageBox(LeftoverQuestion(leftover), nullptr, MB_YESNO) == IDNO)
        {
            CTakeJournal::Delete(leftover);
            continue;
        }
        if (journal.Restore(leftover, engine,
                            [&](CTakeJournal::Keeping& keeping)
                            { ShowKeeping(window, leftover, keeping); }))
        {
            view.ShowTake();
            return;
        }
        // A Cancel leaves this take and the others for the next start; a No now would delete
        // one the user may still want.
        if (journal.Error() == ECANCELED)
            return;
        window.MessageBox(LeftoverNotKeptMessage(journal.Error()));
    }
}
