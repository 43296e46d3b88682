#include "engine/take/TakeStorage.h"

#include <new>

TakeStorage TakeStorage::Allocate(std::size_t samples)
{
    TakeStorage storage;
    storage.m_samples.reset(new (std::nothrow) std::int16_t[samples]);
    return storage;
}
