/*
 * Keeps pointers to the registered resource tables and searches them linearly by id. The typed
 * lookups differ only in which span of ResourceTable they pass to FindIn.
 */
#include "platform/core/ResourceTable.h"

#include <vector>

namespace
{
std::vector<const ResourceTable*>& Tables()
{
    // Built on the first call, so it exists before any table is added.
    static std::vector<const ResourceTable*> tables;
    return tables;
}

// The member pointer picks the span and fixes T. The first match wins, so an earlier table hides
// the same id in a later one, and the result points into the table's own data.
template <class T>
const T* FindIn(std::span<const T> ResourceTable::*member, UINT id)
{
    for (const ResourceTable* table : Tables())
    {
        for (const T& entry : table->*member)
        {
            if (entry.id == id)
                return &entry;
        }
    }
    return nullptr;
}
} // namespace

void AfxAddResourceTable(const ResourceTable& table)
{
    Tables().push_back(&table);
}

const DialogTemplate* AfxFindDialogTemplate(UINT id)
{
    return FindIn(&ResourceTable::dialogs, id);
}

const MenuTemplate* AfxFindMenuTemplate(UINT id)
{
    return FindIn(&ResourceTable::menus, id);
}

const StringTemplate* AfxFindStringTemplate(UINT id)
{
    return FindIn(&ResourceTable::strings, id);
}

const IconTemplate* AfxFindIconTemplate(UINT id)
{
    return FindIn(&ResourceTable::icons, id);
}

const BitmapTemplate* AfxFindBitmapTemplate(UINT id)
{
    return FindIn(&ResourceTable::bitmaps, id);
}
