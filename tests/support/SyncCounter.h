// Counts the executable's fdatasync calls: linking the sync_counter library wraps the call
// (--wrap=fdatasync), so the journal's syncs can be counted without changing it.
#pragma once

namespace fixtures
{
int SyncCount();
void ResetSyncCount();
} // namespace fixtures
