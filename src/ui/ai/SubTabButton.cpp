/*
 * Draws one sub-tab button as a centred symbol and title, with a rounded accent fill behind them
 * while its index matches the tab's selection. Clicks only emit selectIndex; the owner reports the
 * selection back through setSelectedIndex. Every setter repaints only when the value really
 * changes.
 */
#include "ui/ai/SubTabButton.h"

#include <QPainter>

#include "ui/kit/kit.h"

namespace vigil {

using namespace kit;

namespace {
// Bold while selected. sizeHint always measures the bold face, so the hint stays the same in both
// states.
QFont titleFont(bool selected) { return systemFont(9, selected ? QFont::Bold : QFont::Normal); }
constexpr int kGap = 4;
}  // namespace

// Until setBackdrop is called, the backdrop is 30% black composited over the Standard theme's
// popover backdrop; foreground judges contrast against it.
SubTabButton::SubTabButton(const QString& title, const QString& icon, int index, QWidget* parent)
    : QAbstractButton(parent),
      m_title(title),
      m_icon(icon),
      m_index(index),
      m_accent(blue()),
      m_backdrop(composite(withOpacity(black(), 0.3), popoverBackdrop(AppTheme(AppTheme::Standard)))) {
    setText(title);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The button never selects itself; it only reports its index.
    connect(this, &QAbstractButton::clicked, this, [this] { emit selectIndex(m_index); });
}

void SubTabButton::setSelectedIndex(int selectedIndex) {
    const bool selected = selectedIndex == m_index;
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

void SubTabButton::setAccentColor(const QColor& accent) {
    if (accent == m_accent) return;
    m_accent = accent;
    update();
}

void SubTabButton::setBackdrop(const QColor& backdrop) {
    if (backdrop == m_backdrop) return;
    m_backdrop = backdrop;
    update();
}

QColor SubTabButton::foreground() const {
    return m_selected ? readableForeground(white(), m_accent, m_backdrop) : secondaryLabel();
}
QColor SubTabButton::background() const { return m_selected ? m_accent : QColor(Qt::transparent); }

QSize SubTabButton::sizeHint() const {
    const QFontMetrics fm(titleFont(true));
    // Width is the symbol box plus the 4 px gap plus the bold title width. Height is the taller of
    // text and symbol plus 10, leaving 5 px above and below.
    return QSize(symbolBoxSize(9) + kGap + fm.horizontalAdvance(m_title), std::max(fm.height(), symbolBoxSize(9)) + 10);
}

// Only the height is kept as a minimum, so the bar may squeeze buttons to 10 px wide.
QSize SubTabButton::minimumSizeHint() const { return QSize(10, sizeHint().height()); }

void SubTabButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Pressed feedback: everything, the fill included, draws at 70% opacity.
    if (isDown()) p.setOpacity(0.7);
    if (m_selected) p.fillPath(continuousRoundedRect(QRectF(rect()), 6), m_accent);
    const QFont f = titleFont(m_selected);
    const QFontMetrics fm(f);
    const int box = symbolBoxSize(9);
    const int textW = fm.horizontalAdvance(m_title);
    // Centres symbol, gap and title as one group. For example, width 100, box 12 and title 40 give
    // x = (100 - 56) / 2 = 22, so the title starts at 38.
    const double x = (width() - (box + kGap + textW)) / 2.0;
    const QColor fg = foreground();
    paintSymbol(p, QRectF(x, (height() - box) / 2.0, box, box), m_icon, fg, 9);
    p.setFont(f);
    p.setPen(fg);
    p.drawText(QRectF(x + box + kGap, 0, textW + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               m_title);
}

}  // namespace vigil
