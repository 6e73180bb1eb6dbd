#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace quillmar::test {

// `top` drawn over `under` (opaque).
inline QColor Over(const QColor& top, const QColor& under) {
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + under.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + under.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + under.blueF() * (1 - a)));
}

// The relative luminance of an opaque colour, as the contrast rule of the
// web's accessibility guidelines defines it.
inline double Luminance(const QColor& colour) {
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

inline double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast against `ground` of the pixels of a picture in
// `box` (window coordinates): how well the text drawn there stands out.
inline double StrongestContrast(const QImage& shot, const QRectF& box, const QColor& ground) {
    const qreal ratio = shot.devicePixelRatio();
    const QRect pixels = QRectF(box.topLeft() * ratio, box.size() * ratio).toAlignedRect().intersected(shot.rect());
    double strongest = 1;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) strongest = std::max(strongest, Contrast(shot.pixelColor(x, y), ground));
    return strongest;
}

} // namespace quillmar::test
