// The recorder's resource table: dialog templates 100, 102, 140 and 141, menu 129, the string
// table, icon 134 and bitmap 139. main() hands it to AfxWinMain.
#pragma once

#include "platform/core/ResourceTable.h"

const ResourceTable& PeltoResources();
