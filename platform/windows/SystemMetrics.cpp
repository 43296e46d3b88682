/*
 * Reports fixed icon sizes, 32 or 16 pixels, and 0 for other metrics.
 */
#include "platform/core/WinDefs.h"

int GetSystemMetrics(int index)
{
    switch (index)
    {
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        default:
            return 0;
    }
}
