/*
 * Finds the texts, saturated symbols and scroll handles that a window really shows, each with its
 * box in window coordinates, and measures from a captured image how each stands out from what lies
 * beneath it. The collectors walk every child widget and keep an item only when it is visible,
 * enabled, non-empty and wholly inside each ancestor up to the window. The measuring functions
 * count opaque pixel colours inside those boxes and compare them with kit::contrastRatio.
 * forEachScrollPosition captures the window at the top, then steps each vertically scrolling area
 * through its range, capturing at each stop, and returns every area to the top at the end.
 */
#include "ui/text_contrast.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <algorithm>

#include "ui/kit/kit.h"

namespace vigil::test {

namespace {

QRect rectInWindow(const QWidget* w, const QRect& local, const QWidget* window) {
    // Only the top-left corner is mapped, so the box is shifted into window coordinates but never
    // scaled.
    return QRect(w->mapTo(window, local.topLeft()), local.size());
}

// Whether box (window coordinates) lies wholly inside w and every ancestor of
// it up to the window: nothing of it is scrolled away or cut off.
bool wholeInSight(const QWidget* w, const QRect& box, const QWidget* window) {
    // An empty box counts as out of sight, so zero-sized items are never reported.
    if (box.isEmpty()) return false;
    for (const QWidget* a = w; a; a = a->parentWidget()) {
        // The box must fit inside every ancestor's own rect. A scroll viewport therefore drops any
        // item that is partly scrolled away.
        if (!rectInWindow(a, a->rect(), window).contains(box)) return false;
        if (a == window) return true;
    }
    // This is reached only when walking the parents never meets the window, meaning w does not
    // belong to it.
    return false;
}

QString labelText(const QLabel* label) {
    // kit widgets are checked by the text they actually draw rather than by QLabel::text.
    if (auto* t = qobject_cast<const kit::Text*>(label)) return t->displayedText();
    if (auto* m = qobject_cast<const kit::MarkdownText*>(label)) return m->plainText();
    return label->text();
}

// A button's title stands centred in its height: the band of it that keeps
// clear of the rounded corners of its fill.
QRect buttonTextBand(const QWidget* b) {
    const QRect r = b->rect();
    // Example: a 32 by 100 button gets dy = min(8, 8) = 8 and dx = min(6, 12) = 6, leaving an 88
    // by 16 band. Small buttons shrink the inset with their size.
    const int dy = std::min(8, r.height() / 4);
    const int dx = std::min(6, r.width() / 8);
    return r.adjusted(dx, dy, -dx, -dy);
}

}  // namespace

QList<DrawnText> drawnTexts(QWidget* window) {
    QList<DrawnText> out;
    // part numbers the segment or line when one widget draws several texts. Text that is only
    // whitespace is ignored.
    auto add = [&](QWidget* w, const QString& text, const QRect& local, int part = 0) {
        if (text.trimmed().isEmpty()) return;
        const QRect box = rectInWindow(w, local, window);
        if (!wholeInSight(w, box, window)) return;
        out.push_back({w, text, box, part});
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || !w->isEnabled()) continue;  // disabled controls are exempt
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // A label showing a pixmap draws an image, not text, so it is skipped.
            if (!label->pixmap().isNull()) continue;
            add(w, labelText(label), label->contentsRect());
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // An empty field shows its placeholder, which is exempt.
            add(w, edit->text(), edit->contentsRect().adjusted(2, 2, -2, -2));
        } else if (auto* area = qobject_cast<QPlainTextEdit*>(w)) {
            // Text edits are measured on their viewport, where the text is painted and clipped.
            add(area->viewport(), area->toPlainText(), area->viewport()->rect());
        } else if (auto* area = qobject_cast<QTextEdit*>(w)) {
            add(area->viewport(), area->toPlainText(), area->viewport()->rect());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            add(w, button->text(), buttonTextBand(w));
        } else if (auto* picker = qobject_cast<kit::SegmentedPicker*>(w)) {
            const QStringList options = picker->options();
            for (int i = 0; i < options.size(); ++i)
                add(w, options[i], picker->segmentRect(i).adjusted(5, 4, -5, -4), i);
        } else if (auto* ring = qobject_cast<kit::RingView*>(w)) {
            // The lines stand centred as a block, each as tall as its font's line.
            const auto& lines = ring->centerLines();
            int total = 2 * (int(lines.size()) - 1);
            for (const auto& l : lines) total += QFontMetrics(l.font).height();
            int y = (ring->height() - total) / 2;
            for (int i = 0; i < lines.size(); ++i) {
                const QFontMetrics fm(lines[i].font);
                const int width = fm.horizontalAdvance(lines[i].text);
                add(w, lines[i].text, QRect((ring->width() - width) / 2, y, width, fm.height()), i);
                y += fm.height() + 2;
            }
        }
    }
    return out;
}

// The most common colour in the box is taken as the background. The colour with the highest
// contrast against it is taken as the text.
TextContrast measureText(const QImage& image, const QRect& box) {
    TextContrast out;
    const QRect r = box.intersected(image.rect());
    // A box lying wholly outside the image returns the default TextContrast.
    if (r.isEmpty()) return out;
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // ORing with 0xff000000 makes each pixel opaque, so colours that differ only in alpha are
        // counted together.
        for (int x = r.left(); x <= r.right(); ++x) ++counts[line[x] | 0xff000000u];
    }
    QRgb beneath = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            beneath = it.key();
        }
    out.beneath = QColor::fromRgb(beneath);
    // The text colour starts as the background, so a box of a single colour reports that colour as
    // its text.
    out.text = out.beneath;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QColor c = QColor::fromRgb(it.key());
        const double ratio = kit::contrastRatio(c, out.beneath);
        // The comparison is strict, so on equal ratios the colour met first in hash order is kept.
        if (ratio > out.ratio) {
            out.ratio = ratio;
            out.text = c;
        }
    }
    return out;
}

namespace {

// A colour carries a hue when it is visibly coloured: not a grey, white or
// black (nor a label colour), not transparent.
bool carriesHue(const QColor& c) { return c.isValid() && c.alpha() > 0 && c.hsvSaturation() >= 64; }

// Whether w or an ancestor is faded by an opacity effect.
bool fadedOnPurpose(const QWidget* w) {
    // Only an enabled opacity effect below 1.0, on the widget or any ancestor, counts as faded.
    for (; w; w = w->parentWidget())
        if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect()); e && e->isEnabled() && e->opacity() < 1.0)
            return true;
    return false;
}

QRect centredSquare(const QRect& frame, int side) {
    // Integer division rounds the offset down, so an odd leftover space puts the extra pixel on
    // the right or bottom.
    return QRect(frame.x() + (frame.width() - side) / 2, frame.y() + (frame.height() - side) / 2, side, side);
}

// The most common colour of the pixels of r in image for which keep is true.
QColor mostCommon(const QImage& image, const QRect& r, const std::function<bool(int, int)>& keep) {
    QHash<QRgb, int> counts;
    const QRect in = r.intersected(image.rect());
    for (int y = in.top(); y <= in.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = in.left(); x <= in.right(); ++x)
            if (keep(x, y)) ++counts[line[x] | 0xff000000u];
    }
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    // When no pixel passes keep (an empty rect, or every pixel excluded), the result is an invalid
    // QColor. measureHandle checks for that.
    return most > 0 ? QColor::fromRgb(best) : QColor();
}

}  // namespace

// Collects symbols drawn in a saturated, visible colour whose name kit knows, skipping any widget
// faded by an opacity effect.
QList<DrawnSymbol> huedSymbols(QWidget* window) {
    QList<DrawnSymbol> out;
    auto add = [&](QWidget* w, const QString& name, const QRect& local) {
        if (name.isEmpty() || !kit::hasSymbol(name)) return;
        const QRect box = rectInWindow(w, local, window);
        if (!wholeInSight(w, box, window)) return;
        out.push_back({w, name, box});
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || !w->isEnabled() || fadedOnPurpose(w)) continue;
        if (auto* s = qobject_cast<kit::SymbolView*>(w)) {
            // The symbol's box is the square that kit::symbolBoxSize gives for its point size,
            // centred in the widget.
            if (carriesHue(s->color())) add(w, s->symbolName(), centredSquare(s->rect(), kit::symbolBoxSize(s->pointSize())));
        } else if (auto* b = qobject_cast<kit::SymbolBadge*>(w)) {
            if (carriesHue(b->color()))
                add(w, b->symbolName(), centredSquare(b->rect(), kit::symbolBoxSize(b->symbolPointSize())));
        } else if (auto* p = qobject_cast<kit::PlainButton*>(w)) {
            if (!carriesHue(p->symbolColor())) continue;
            // The symbol leads the label, which stands centred in the button.
            const int side = kit::symbolBoxSize(p->symbolPointSize());
            // x is the left edge of the symbol-plus-label content centred in the button. A 200 px
            // wide button with a 120 px size hint gives x = 40.
            const int x = (p->width() - p->sizeHint().width()) / 2;
            add(w, p->symbolName(), QRect(x, (p->height() - side) / 2, side, side));
        }
    }
    return out;
}

QList<DrawnScrollHandle> scrollHandles(QWidget* window) {
    QList<DrawnScrollHandle> out;
    for (QScrollBar* bar : window->findChildren<QScrollBar*>()) {
        if (!bar->isVisible()) continue;
        // A bar whose handle rect is empty draws no handle and is skipped.
        const QRect handle = kit::scrollHandleRect(bar);
        if (handle.isEmpty()) continue;
        const QRect track = rectInWindow(bar, bar->rect(), window);
        // The whole track must be in sight, not only the handle.
        if (!wholeInSight(bar, track, window)) continue;
        out.push_back({bar, rectInWindow(bar, handle, window), track});
    }
    return out;
}

HandleContrast measureHandle(const QImage& image, const DrawnScrollHandle& h) {
    HandleContrast out;
    // The middle of the handle, clear of its rounded ends and edges.
    const bool vertical = !h.bar || h.bar->orientation() == Qt::Vertical;
    const int across = vertical ? h.handle.width() : h.handle.height();
    // Example: a vertical handle 9 wide and 60 tall gives across = 9 and inset = 4, so the core is
    // the handle adjusted by (3, 5, -3, -5), leaving 3 by 50.
    const int inset = std::max(1, across / 2);
    const QRect core = vertical ? h.handle.adjusted(across / 3, inset + 1, -(across / 3), -(inset + 1))
                                : h.handle.adjusted(inset + 1, across / 3, -(inset + 1), -(across / 3));
    // When the handle is too small to leave a core, the whole handle is sampled instead.
    out.handle = mostCommon(image, core.isEmpty() ? h.handle : core, [](int, int) { return true; });
    // The track beside the handle, along the same middle band.
    const QRect band = vertical ? QRect(core.left(), h.track.top(), std::max(1, core.width()), h.track.height())
                                : QRect(h.track.left(), core.top(), h.track.width(), std::max(1, core.height()));
    // The track colour is sampled over the core's columns (or rows) along the whole track,
    // excluding the handle's own pixels.
    out.track = mostCommon(image, band, [&](int x, int y) { return !h.handle.contains(x, y); });
    // If either colour is missing, the ratio keeps its default value.
    if (!out.handle.isValid() || !out.track.isValid()) return out;
    out.ratio = kit::contrastRatio(out.handle, out.track);
    return out;
}

QList<QAbstractScrollArea*> scrollingAreas(QWidget* window) {
    QList<QAbstractScrollArea*> out;
    for (QAbstractScrollArea* a : window->findChildren<QAbstractScrollArea*>()) {
        // Only areas that can scroll vertically are kept. Text edits are left out.
        if (!a->isVisible() || a->verticalScrollBar()->maximum() <= 0) continue;
        if (qobject_cast<QPlainTextEdit*>(a) || qobject_cast<QTextEdit*>(a)) continue;
        out << a;
    }
    // Outer areas first.
    std::stable_sort(out.begin(), out.end(), [](QAbstractScrollArea* a, QAbstractScrollArea* b) {
        // An area ranks ahead only of the areas nested inside it.
        return a->isAncestorOf(b) && !b->isAncestorOf(a);
    });
    return out;
}

namespace {

QImage imageOf(QWidget* window) {
    // A window that leaves parts of itself unpainted shows black there.
    QImage image(window->size(), QImage::Format_RGB32);
    // The image is prefilled with black, so any region the grab leaves unpainted reads as black.
    image.fill(Qt::black);
    QPainter p(&image);
    p.drawPixmap(0, 0, window->grab());
    p.end();
    return image;
}

void passes() {
    // Running several passes lets events posted while one pass is handled run in the next.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace

void forEachScrollPosition(QWidget* window, const std::function<void(const QImage&)>& visit) {
    QList<QAbstractScrollArea*> areas = scrollingAreas(window);
    // Every area is set to the top first, so the first image shows the top of each.
    for (QAbstractScrollArea* a : areas) a->verticalScrollBar()->setValue(0);
    passes();
    visit(imageOf(window));
    for (QAbstractScrollArea* area : areas) {
        QScrollBar* bar = area->verticalScrollBar();
        // The area itself in sight within the areas around it.
        for (QWidget* p = area->parentWidget(); p; p = p->parentWidget())
            if (auto* outer = qobject_cast<QScrollArea*>(p)) outer->ensureWidgetVisible(area, 0, 0);
        // Each step is one viewport height less 40 px, and at least 20 px, so consecutive views
        // overlap. A 300 px viewport steps by 260.
        const int step = std::max(20, area->viewport()->height() - 40);
        while (bar->value() < bar->maximum()) {
            // The value is clamped to the maximum, so the last stop shows the very end and the
            // loop stops there.
            bar->setValue(std::min(bar->maximum(), bar->value() + step));
            passes();
            visit(imageOf(window));
        }
    }
    // Every area is returned to the top, leaving the window as it was first captured.
    for (QAbstractScrollArea* a : areas) a->verticalScrollBar()->setValue(0);
    passes();
}

}  // namespace vigil::test
