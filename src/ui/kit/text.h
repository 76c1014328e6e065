#pragma once
// Text: a label that always shows its text as plain text (never as rich
// text), with a colour, and optionally one line truncated at the head, middle
// or tail.
#include <QColor>
#include <QFont>
#include <QLabel>

namespace vigil::kit {

class Text : public QLabel {
    Q_OBJECT
public:
    explicit Text(const QString& text = QString(), const QFont& font = QFont(), const QColor& color = QColor(255, 255, 255, 217),
                  QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    // One line, truncated with an ellipsis at the given end when it does not fit.
    // Qt::ElideNone (the default) shows the whole text. While eliding, the
    // label asks for no more width than the ellipsis whatever its text (outside
    // text never widens a layout), and its help text is the full text unless
    // a help text of its own was set.
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_elide; }

    // The text as drawn at the current width (the full text when it fits).
    QString displayedText() const;
    // Sets the text; an eliding label's help text follows it (see setElideMode).
    void setText(const QString& text);

    // As many lines as the text needs at the label's width, broken between
    // words and, where one word alone is wider than the line, inside it, so
    // nothing is ever cut off (long paths in answers). Its minimum width does
    // not depend on the text either.
    void setWrapAnywhere(bool on);
    bool wrapsAnywhere() const { return m_wrapAnywhere; }

    // One line while the layout gives it the room for one, wrapped between
    // words when it gives less (a title beside a control that may grow).
    // Without this a wrapping label asks for a narrow, several-line shape.
    void setWrapWhenNarrow(bool on);
    bool wrapsWhenNarrow() const { return m_wrapWhenNarrow; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    Qt::TextElideMode m_elide = Qt::ElideNone;
    bool m_wrapAnywhere = false;
    bool m_wrapWhenNarrow = false;
};

// Sets a widget's help text (tooltip). Outside text stays plain: text that Qt
// would take for markup is escaped. However long, the tooltip keeps to a
// readable width: lines break between words, and inside a word (a model name,
// a path) that alone is wider than a line. helpText() returns what was set.
void setHelp(QWidget* widget, const QString& text);
// The tooltip setHelp() gives for text.
QString helpToolTip(const QString& text);
// The widest line of a help tooltip, in pixels of the tooltip font.
inline constexpr int kHelpLineWidth = 440;
QString helpText(const QWidget* widget);

}  // namespace vigil::kit

namespace vigil::kit {
// Whether some installed font can draw every character of text (font
// fallback included). Emoji need an emoji font, which a machine may lack.
bool canRenderText(const QString& text, const QFont& font);
}  // namespace vigil::kit
