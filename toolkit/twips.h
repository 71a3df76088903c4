#pragma once

#include <QRect>

namespace torvane::toolkit {

/// Logical pixels for a length in twips: 1440 twips an inch, 15 a pixel at 96 dpi.
constexpr int twips(int t)
{
    return (t + 7) / 15;
}

/// A rectangle given in twips (left, top, width, height), in logical pixels.
constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

} // namespace torvane::toolkit
