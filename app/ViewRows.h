// The rows that the take view and the level meter beside it share, so that the meter's bars
// stand as tall as the lanes: a line of text above the lanes, a thin progress line and a
// line of text under them.
#pragma once

struct ViewRows
{
    static constexpr int kPad = 2;
    static constexpr int kProgressHeight = 2;

    // For a control `height` pixels high, its text `textHeight` high.
    ViewRows(int height, int textHeight)
        : lanesTop(kPad + textHeight + 1),
          lanesBottom(height - kPad - textHeight - kProgressHeight - 2),
          progressTop(lanesBottom + 1), bottomText(height - kPad - textHeight)
    {
    }

    int lanesTop;
    int lanesBottom; // exclusive
    int progressTop;
    int bottomText;
};
