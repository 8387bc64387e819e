#pragma once

// Window geometry is written in twips, as the layout was drawn: 1440 to the inch,
// 15 to a device-independent pixel at 96 dpi. This is the one conversion to pixels.

#include <QRect>
#include <QSize>

namespace morvanel {

inline constexpr int kTwipsPerPixel = 15;

[[nodiscard]] constexpr int twipsToPixels(int twips)
{
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

struct TwipsRect {
    int left;
    int top;
    int width;
    int height;

    [[nodiscard]] QRect toPixels() const
    {
        return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
    }
};

struct TwipsSize {
    int width;
    int height;

    [[nodiscard]] QSize toPixels() const { return {twipsToPixels(width), twipsToPixels(height)}; }
};

} // namespace morvanel
