/*
 * Takes the second field of /proc/self/statm, a count of pages, and multiplies it by the page
 * size.
 */
#include "tests/support/ResidentMemory.h"

#include <fstream>
#include <unistd.h>

std::int64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::int64_t sizePages = 0;
    std::int64_t residentPages = 0;
    if (!(statm >> sizePages >> residentPages))
        return -1;
    return residentPages * sysconf(_SC_PAGESIZE);
}
