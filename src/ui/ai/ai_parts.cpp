/*
 * Implements the AI screens' shared helpers and TintedButton. roleText tags each text with a
 * dynamic property that applyLabelScheme later reads to recolour it, so both rely on
 * kRoleProperty. TintedButton measures its content in contentSize, and sizeHint, leadingRect and
 * paintEvent all reuse it, so the drawn symbol, an optional leading widget and the text line up
 * with the reported size. TextKeys hands out increasing keys per distinct text.
 */
#include "ui/ai/ai_parts.h"

#include <QPainter>

#include "services/ThemeManager.h"

namespace vigil {

using namespace kit;

QColor aiAccent(const ThemeManager* theme) { return theme ? theme->currentTheme().accentColor() : blue(); }

namespace {
const char* const kRoleProperty = "vigilLabelRole";
}

Text* roleText(const QString& text, const QFont& font, LabelRole role) {
    auto* t = new Text(text, font, role == LabelRole::Primary ? primaryLabel() : secondaryLabel());
    // The role is stored as an int so applyLabelScheme can compare it after reading the QVariant
    // back.
    t->setProperty(kRoleProperty, static_cast<int>(role));
    return t;
}

void applyLabelScheme(QWidget* root, ColorScheme scheme) {
    if (!root) return;
    // findChildren searches all descendants, so nested texts are reached too. Texts made without
    // roleText have no property and keep their colour.
    for (Text* t : root->findChildren<Text*>()) {
        const QVariant role = t->property(kRoleProperty);
        if (!role.isValid()) continue;
        t->setColor(role.toInt() == static_cast<int>(LabelRole::Primary) ? primaryLabel(scheme) : secondaryLabel(scheme));
    }
}

ColorScheme aiScheme(AIHost host, const ThemeManager* theme) {
    // The tab is always dark whatever the theme, and a page without a theme manager falls back to
    // dark as well.
    if (host == AIHost::Tab || !theme) return ColorScheme::Dark;
    return schemeOf(theme->currentTheme());
}

ScrollView* aiPageScroll(QWidget* page) {
    page->setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = vstack(0);
    page->setLayout(outer);
    auto* scroll = new ScrollView;
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    scroll->stack()->setSpacing(18);
    scroll->stack()->setContentsMargins(0, 0, 0, 20);
    return scroll;
}

QHBoxLayout* aiPageHeader(QVBoxLayout* stack, SymbolView** symbol, Text** title, const QString& symbolName,
                          const QString& text) {
    auto* header = hstack(kDefaultSpacing, insets(4, 10, 0, 10));
    *symbol = new SymbolView(symbolName, 14, blue());
    *title = roleText(text, systemFont(11, QFont::Bold), LabelRole::Primary);
    header->addWidget(*symbol, 0, Qt::AlignVCenter);
    header->addWidget(*title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    stack->addLayout(header);
    return header;
}

void fitWidthToText(Text* text) {
    // Adds 2 px over the measured advance. Assigning only on change skips a redundant geometry
    // update.
    const int w = QFontMetrics(text->font()).horizontalAdvance(text->text()) + 2;
    if (text->maximumWidth() != w) text->setMaximumWidth(w);
}

Text* aiSectionTitle(const QString& text) { return roleText(text, systemFont(9, QFont::Bold), LabelRole::Secondary); }

RowCardLayout aiRowCardLayout(QWidget* card, int textSpacing, Text* name, QWidget* afterName) {
    auto* row = hstack(kDefaultSpacing, insetsAll(8));
    card->setLayout(row);
    auto* texts = vstack(textSpacing);
    auto* first = hstack(6);
    // The name takes the room it needs first (but no more than its text, see
    // fitWidthToText): what follows sits right after it.
    first->addWidget(name, 1000, Qt::AlignVCenter);
    first->addWidget(afterName, 0, Qt::AlignVCenter);
    first->addStretch(1);
    texts->addLayout(first);
    row->addLayout(texts, 1);
    return {row, texts};
}

void addRowFigure(QHBoxLayout* row, Text* figure) {
    row->addWidget(figure, 0, Qt::AlignVCenter);
    row->addSpacing(6);
}

TintedButton* aiRedIconButton(const QString& symbol, const QString& objectName) {
    auto* b = new TintedButton;
    b->setObjectName(objectName);
    b->setSymbol(symbol, 10);
    b->setForeground(red());
    b->setFill(withOpacity(red(), 0.15));
    b->setCornerRadius(6);
    return b;
}

Pill* aiChip(const QString& text, const QFont& font, const QColor& color, double radius) {
    return new Pill(text, font, color, withOpacity(color, 0.2), QMargins(4, 1, 4, 1), radius);
}

void setChipColor(Pill* chip, const QColor& color) { chip->setColors(color, withOpacity(color, 0.2)); }

QWidget* aiEmptyLine(Text* text, int verticalPadding) {
    auto* row = hstack(kDefaultSpacing, insets(verticalPadding, 0, verticalPadding, 0));
    row->addStretch(1);
    row->addWidget(text);
    row->addStretch(1);
    return wrap(row);
}

TintedButton::TintedButton(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TintedButton::setSymbol(const QString& name, int pointSize) {
    m_symbol = name;
    m_symbolSize = pointSize;
    updateGeometry();
    update();
}

void TintedButton::setLabelText(const QString& text, const QFont& font) {
    m_text = text;
    m_font = font;
    setText(text);
    updateGeometry();
    update();
}

void TintedButton::setForeground(const QColor& color) {
    if (color == m_foreground) return;
    m_foreground = color;
    update();
}

void TintedButton::setFill(const QColor& fill) {
    if (fill == m_fill) return;
    m_fill = fill;
    update();
}

void TintedButton::setCornerRadius(double radius) {
    m_radius = radius;
    update();
}

void TintedButton::setPadding(QMargins padding) {
    m_padding = padding;
    updateGeometry();
}

void TintedButton::setFrame(QSize size) {
    m_frame = size;
    updateGeometry();
}

void TintedButton::setContentSpacing(int spacing) {
    m_spacing = spacing;
    updateGeometry();
}

void TintedButton::setLeadingWidget(QWidget* widget) {
    // The previous widget is hidden rather than deleted, so it stays a child of the button.
    // Passing the same widget again leaves it shown.
    if (m_leading && m_leading != widget) m_leading->hide();
    m_leading = widget;
    if (widget) {
        widget->setParent(this);
        // Mouse-transparent so presses on the spinner still reach the button underneath.
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        placeLeading();
        widget->show();
    }
    updateGeometry();
    update();
}

void TintedButton::placeLeading() {
    if (m_leading) m_leading->move(leadingRect().topLeft());
}

void TintedButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    placeLeading();
}

int TintedButton::leadingWidth() const {
    if (m_leading) return m_leading->width();
    // A leading widget's own width sets the slot. Otherwise the symbol's box sets it, or 0 with no
    // symbol, which makes the content text only.
    return m_symbol.isEmpty() ? 0 : symbolBoxSize(m_symbolSize);
}

QSize TintedButton::contentSize() const {
    int w = leadingWidth();
    int h = w;
    // For example, a 12 px slot, spacing 4 and a 40 px text give width 56 and a height equal to
    // the larger of 12 and the font height. With no text, the content is the square slot alone.
    if (!m_text.isEmpty()) {
        const QFontMetrics fm(m_font);
        if (w > 0) w += m_spacing;
        w += fm.horizontalAdvance(m_text);
        h = std::max(h, fm.height());
    }
    return {w, h};
}

QSize TintedButton::sizeHint() const {
    // A default QSize is invalid, so until setFrame gets a valid size the hint is content plus
    // padding.
    if (m_frame.isValid()) return m_frame;
    const QSize c = contentSize();
    return {c.width() + m_padding.left() + m_padding.right(), c.height() + m_padding.top() + m_padding.bottom()};
}

QRect TintedButton::leadingRect() const {
    const QSize c = contentSize();
    const int lead = leadingWidth();
    // Centres the whole content horizontally, so the slot's left edge moves right when the text is
    // short. The slot itself is a square centred vertically.
    const int x = (width() - c.width()) / 2;
    return QRect(x, (height() - lead) / 2, lead, lead);
}

void TintedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The pressed state dims everything, fill included.
    if (isDown()) p.setOpacity(0.6);
    p.fillPath(continuousRoundedRect(QRectF(rect()), m_radius), m_fill);
    // A named hue on its own tint is made readable over what shows.
    const QColor foreground = hueAsShown(m_foreground, this, m_fill);
    const QSize c = contentSize();
    double x = (width() - c.width()) / 2.0;
    const int lead = leadingWidth();
    // When a leading widget is present its slot is left empty here, since that widget draws
    // itself.
    if (!m_symbol.isEmpty() && !m_leading)
        paintSymbol(p, QRectF(x, (height() - lead) / 2.0, lead, lead), m_symbol, foreground, m_symbolSize);
    if (lead > 0) x += lead + (m_text.isEmpty() ? 0 : m_spacing);
    if (!m_text.isEmpty()) {
        p.setFont(m_font);
        p.setPen(foreground);
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
    }
}

QList<qint64> TextKeys::keysFor(const QStringList& texts) {
    QList<qint64> out;
    out.reserve(texts.size());
    for (const QString& t : texts) {
        auto it = m_keys.find(t);
        // A new text takes m_next and advances it, starting at 1. Keys are never reused, so a text
        // that leaves and returns keeps its old key, and a text repeated in one list gets the same
        // key each time.
        if (it == m_keys.end()) it = m_keys.insert(t, m_next++);
        out << it.value();
    }
    return out;
}

}  // namespace vigil
