// CSize: a width and a height in pixels.
#pragma once

#include "platform/core/Types.h"

struct SIZE
{
    LONG cx;
    LONG cy;
};

class CSize : public SIZE
{
public:
    CSize() : SIZE{0, 0} {}
    CSize(int width, int height) : SIZE{width, height} {}
};
