// Reading pixels back from rendered images in tests.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <ostream>

#include "plot/steps.h"

namespace korvex::view::testing_support {

// Reads one pixel as a plot colour, dropping alpha, and prints such colours in failed
// expectations; x and y must lie inside the image.
inline plot::Colour PixelAt(const QImage& image, int x, int y) {
    const QRgb c = image.pixel(x, y);
    return plot::Colour{static_cast<std::uint8_t>(qRed(c)), static_cast<std::uint8_t>(qGreen(c)),
                        static_cast<std::uint8_t>(qBlue(c))};
}

}  // namespace korvex::view::testing_support

namespace korvex::plot {
// In Colour's own namespace, so argument-dependent lookup finds it from GoogleTest.
inline std::ostream& operator<<(std::ostream& os, const Colour& c) {
    // As int, because a stream writes a std::uint8_t as a character: 65 would print A.
    return os << '(' << int{c.red} << ", " << int{c.green} << ", " << int{c.blue} << ')';
}
}  // namespace korvex::plot
