// CPoint: a point in pixels.
#pragma once

#include "platform/core/Types.h"

struct POINT
{
    LONG x;
    LONG y;
};

class CPoint : public POINT
{
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int px, int py) : POINT{px, py} {}
};
