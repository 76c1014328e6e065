#include "ui/kit/text.h"

#include "ui/kit/theme.h"

#include <QPainter>
#include <QStringList>
#include <QStyle>
#include <QToolTip>
#include <QTextLayout>
#include <QVariant>
#include <cmath>

namespace vigil::kit {

namespace {
// Lays the text out in lines of the given width, breaking between words and
// inside a word only where it alone does not fit. Returns the total height.
qreal layoutWrapped(QTextLayout& layout, qreal width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const qreal leading = QFontMetricsF(layout.font()).leading();
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(width, 1));
        if (y > 0) y += leading;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}
}  // namespace

Text::Text(const QString& text, const QFont& font, const QColor& color, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    setColor(color);
    setText(text);
}

void Text::setColor(const QColor& color) {
    if (color == m_color && palette().color(QPalette::WindowText) == color) return;
    m_color = color;
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    setPalette(pal);
    update();
}

void Text::setWrapAnywhere(bool on) {
    m_wrapAnywhere = on;
    if (on) {
        m_elide = Qt::ElideNone;
        setWordWrap(true);
    }
    updateGeometry();
    update();
}

void Text::setWrapWhenNarrow(bool on) {
    m_wrapWhenNarrow = on;
    if (on) {
        m_elide = Qt::ElideNone;
        m_wrapAnywhere = false;
    }
    setWordWrap(on);
    updateGeometry();
    update();
}

bool Text::hasHeightForWidth() const { return m_wrapAnywhere || QLabel::hasHeightForWidth(); }

int Text::heightForWidth(int width) const {
    if (!m_wrapAnywhere) return QLabel::heightForWidth(width);
    const QMargins m = contentsMargins();
    QTextLayout layout(text(), font());
    const qreal h = layoutWrapped(layout, width - m.left() - m.right());
    return int(std::ceil(h)) + m.top() + m.bottom();
}

void Text::setElideMode(Qt::TextElideMode mode) {
    m_elide = mode;
    if (mode != Qt::ElideNone) {
        m_wrapAnywhere = false;
        setWordWrap(false);
        if (helpText(this).isEmpty()) setHelp(this, text());
    }
    updateGeometry();
    update();
}

void Text::setText(const QString& text) {
    const QString before = QLabel::text();
    if (text == before) return;
    QLabel::setText(text);
    if (m_elide == Qt::ElideNone) return;
    // The help shows the whole text, unless the owner gave the label a help of its own.
    const QString help = helpText(this);
    if (help.isEmpty() || help == before) setHelp(this, text);
}

QString Text::displayedText() const {
    if (m_elide == Qt::ElideNone) return text();
    return fontMetrics().elidedText(text(), m_elide, contentsRect().width());
}

QSize Text::minimumSizeHint() const {
    const QFontMetrics fm = fontMetrics();
    const QMargins m = contentsMargins();
    if (m_wrapAnywhere) {
        // One character a line at the narrowest; the height follows the width.
        return QSize(fm.horizontalAdvance(QLatin1Char('W')) + m.left() + m.right(), fm.height() + m.top() + m.bottom());
    }
    if (m_elide == Qt::ElideNone) return QLabel::minimumSizeHint();
    return QSize(fm.horizontalAdvance(QStringLiteral("…")) + 2 + m.left() + m.right(), fm.height() + m.top() + m.bottom());
}

QSize Text::sizeHint() const {
    if (m_wrapWhenNarrow) {
        // The narrowest width at which the text still takes one line (the
        // label's own measure may need a pixel or two more than the advance).
        const QMargins m = contentsMargins();
        const int oneLine = QLabel::heightForWidth(QWIDGETSIZE_MAX / 2);
        int w = fontMetrics().horizontalAdvance(text()) + m.left() + m.right();
        for (int extra = 0; extra < 16 && QLabel::heightForWidth(w) > oneLine; ++extra) ++w;
        return QSize(w, QLabel::heightForWidth(w));
    }
    const QSize hint = QLabel::sizeHint();
    if (!m_wrapAnywhere) return hint;
    const int w = minimumWidth() == maximumWidth() ? minimumWidth() : hint.width();
    return QSize(hint.width(), heightForWidth(w));
}

void Text::paintEvent(QPaintEvent* event) {
    // The colour comes from the palette, which setColor() sets, so a label
    // coloured through its palette draws in that colour too. A named hue
    // (a status green, orange, red …) takes the light page's readable variant
    // in the light scheme.
    const QColor asked = palette().color(QPalette::WindowText);
    const QColor colour = hueAsShown(asked, this);
    if (m_wrapAnywhere) {
        QPainter p(this);
        p.setPen(colour);
        QTextLayout layout(text(), font());
        layoutWrapped(layout, contentsRect().width());
        layout.draw(&p, contentsRect().topLeft());
        return;
    }
    if (m_elide == Qt::ElideNone && colour == asked) {
        QLabel::paintEvent(event);
        return;
    }
    if (m_elide == Qt::ElideNone) {
        // What the label draws for plain text, in the colour as shown.
        QPainter p(this);
        QRect r = contentsRect();
        r.adjust(margin(), margin(), -margin(), -margin());
        const Qt::LayoutDirection direction = text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        int flags = int(QStyle::visualAlignment(direction, alignment()));
        if (const int in = indent(); in > 0) {
            if (flags & Qt::AlignLeft) r.setLeft(r.left() + in);
            if (flags & Qt::AlignRight) r.setRight(r.right() - in);
            if (flags & Qt::AlignTop) r.setTop(r.top() + in);
            if (flags & Qt::AlignBottom) r.setBottom(r.bottom() - in);
        }
        if (wordWrap()) flags |= Qt::TextWordWrap;
        flags |= direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft;
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, colour);
        style()->drawItemText(&p, r, flags, pal, isEnabled(), text(), foregroundRole());
        return;
    }
    QPainter p(this);
    p.setPen(colour);
    p.setFont(font());
    p.drawText(contentsRect(), static_cast<int>(alignment() | Qt::TextSingleLine), displayedText());
}

namespace {
const char* const kHelpProperty = "vigilHelpText";
}

QString helpToolTip(const QString& text) {
    // Broken into lines here rather than left to the tooltip: a plain tooltip
    // is one line however long, and rich text breaks only between words, so a
    // long model name or path would run off the screen either way.
    const QFont font = QToolTip::font();
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        if (paragraph.isEmpty()) {
            lines << QString();
            continue;
        }
        QTextLayout layout(paragraph, font);
        layoutWrapped(layout, kHelpLineWidth);
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            QString piece = paragraph.mid(line.textStart(), line.textLength());
            // The spaces a line was broken at go; a paragraph's own indent stays.
            while (i + 1 < layout.lineCount() && !piece.isEmpty() && piece.back().isSpace()) piece.chop(1);
            lines << piece;
        }
    }
    const QString wrapped = lines.join(QLatin1Char('\n'));
    // Outside text stays plain: what Qt would take for markup is escaped and
    // shown as it is, line for line.
    if (!Qt::mightBeRichText(wrapped)) return wrapped;
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(wrapped.toHtmlEscaped());
}

void setHelp(QWidget* widget, const QString& text) {
    if (!widget) return;
    widget->setProperty(kHelpProperty, text);
    widget->setToolTip(helpToolTip(text));
}

QString helpText(const QWidget* widget) {
    return widget ? widget->property(kHelpProperty).toString() : QString();
}

}  // namespace vigil::kit

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

namespace vigil::kit {

bool canRenderText(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<uint> ucs = text.toUcs4();
    for (uint cp : ucs) {
        bool found = false;
        for (const QGlyphRun& run : layout.glyphRuns())
            if (run.rawFont().supportsCharacter(cp)) found = true;
        if (!found) return false;
    }
    return true;
}

}  // namespace vigil::kit
