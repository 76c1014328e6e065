#pragma once
// Reading colours back from a rendered widget: the widget and its children
// drawn over an opaque page colour, and the contrast that a text or a shape
// reaches against what lies beneath it in the picture.
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "ui/kit/colors.h"

namespace vigil::test {

// The widget and its children as drawn over an opaque page colour, one pixel
// per point.
inline QImage renderOver(QWidget* widget, const QColor& page) {
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(QColor(page.red(), page.green(), page.blue()));
    QPainter p(&image);
    widget->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Where a descendant lies in the picture of `root`.
inline QRect rectIn(const QWidget* root, const QWidget* child) {
    return QRect(child->mapTo(root, QPoint(0, 0)), child->size());
}

// The colour that fills most of the area: what a text is drawn on.
inline QColor mostCommonColour(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) best = it.key(), most = it.value();
    return QColor::fromRgb(best);
}

struct Ink {
    QColor colour;      // the drawn pixel that stands out most
    QColor background;  // the most common colour of the area
    double contrast = 1;
};

// The text (or mark) drawn in an area: its pixel of most contrast against the
// area's most common colour, and that contrast.
inline Ink inkIn(const QImage& image, const QRect& area) {
    Ink ink;
    ink.background = mostCommonColour(image, area);
    ink.colour = ink.background;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = QColor::fromRgb(image.pixel(x, y) | 0xFF000000u);
            const double k = kit::contrastRatio(c, ink.background);
            if (k > ink.contrast) ink.contrast = k, ink.colour = c;
        }
    return ink;
}

inline double pixelContrast(const QImage& image, QPoint a, QPoint b) {
    return kit::contrastRatio(QColor::fromRgb(image.pixel(a) | 0xFF000000u), QColor::fromRgb(image.pixel(b) | 0xFF000000u));
}

}  // namespace vigil::test
