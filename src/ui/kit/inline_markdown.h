#pragma once
// Inline Markdown of the fixed help and card texts: text between double
// asterisks is bold, text between backticks is set as code, and every line
// break starts a new line. Nothing else is markup: the text is escaped first,
// so "<", ">" and "&" show as themselves, and a marker without its closing
// partner shows as typed.
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace vigil::kit {

// The text as a rich-text fragment (a code span uses the monospaced face).
QString inlineMarkdownHtml(const QString& text);

// The text with the markers taken out, as the reader sees it (for tests and
// accessibility): bold and code spans keep their inner text.
QString inlineMarkdownPlainText(const QString& text);

// A wrapping label that shows a text as inline Markdown in one font and colour,
// with extra space between lines when asked.
class MarkdownText : public QLabel {
    Q_OBJECT
public:
    explicit MarkdownText(const QString& markdown = QString(), const QFont& font = QFont(),
                          const QColor& color = QColor(255, 255, 255), QWidget* parent = nullptr);

    QString markdown() const { return m_markdown; }
    void setMarkdown(const QString& markdown);
    QString plainText() const { return inlineMarkdownPlainText(m_markdown); }
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    // Extra space added between lines, in pixels.
    void setLineSpacing(int pixels);
    int lineSpacing() const { return m_lineSpacing; }

private:
    void render();
    QString m_markdown;
    QColor m_color;
    int m_lineSpacing = 0;
};

}  // namespace vigil::kit
