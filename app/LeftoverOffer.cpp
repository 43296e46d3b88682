#include "app/LeftoverOffer.h"

#include "app/TakeMessages.h"

#include <vector>

void OfferLeftoverTakes(CWnd& window, CTakeJournal& journal, CAudioEngine& engine, CTakeView& view)
{
    // They stay locked while they are asked about, so that a recorder starting meanwhile
    // does not offer them too.
    std::vector<CTakeJournal::Leftover> leftovers = journal.FindLeftovers();
    for (CTakeJournal::Leftover& leftover : leftovers)
    {
        if (window.MessageBox(LeftoverQuestion(leftover), nullptr, MB_YESNO) == IDNO)
            CTakeJournal::Delete(leftover);
        else if (journal.Restore(leftover, engine))
        {
            view.ShowTake();
            return;
        }
        else
        {
            window.MessageBox(LeftoverNotKeptMessage(journal.Error()));
        }
    }
}
