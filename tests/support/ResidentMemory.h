// The process's resident memory, for tests and benchmarks of what a take really occupies.
#pragma once

#include <cstdint>

// Bytes of this process's memory that are resident now (from /proc/self/statm), or -1.
std::int64_t ResidentBytes();
