/*
 * Turns the kit's inline Markdown into Qt rich text or plain text through one shared scanner,
 * walk, which reports plain runs and span boundaries to callbacks. inlineMarkdownHtml escapes each
 * run and wraps spans in tags, while inlineMarkdownPlainText keeps only the runs. MarkdownText is
 * a word-wrapping label that renders its whole HTML again whenever the text, colour or line
 * spacing changes, and keeps its accessible name set to the plain text.
 */
#include "ui/kit/inline_markdown.h"

namespace vigil::kit {

namespace {

enum class Span { Bold, Code };

// Walks the text once: a backtick opens a code span when another backtick
// follows later; "**" opens a bold span when another "**" follows later (code
// inside bold is still code; markers inside code are text). emit receives
// plain runs and span boundaries in order.
template <typename Plain, typename Open, typename Close>
void walk(const QString& text, Plain plain, Open open, Close close) {
    // Only bold is tracked across iterations: a code span is emitted whole the moment its backtick
    // is seen, so it is never left open.
    bool bold = false;
    qsizetype i = 0;
    QString run;
    const auto flush = [&] {
        if (!run.isEmpty()) plain(run);
        run.clear();
    };
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('`')) {
            const qsizetype end = text.indexOf(QLatin1Char('`'), i + 1);
            // An empty pair "``" makes no span: end equals i + 1, so the backtick falls through
            // and is kept as text.
            if (end > i + 1) {
                flush();
                open(Span::Code);
                plain(text.mid(i + 1, end - i - 1));
                close(Span::Code);
                i = end + 1;
                continue;
            }
        } else if (c == QLatin1Char('*') && text.mid(i, 2) == QLatin1String("**")) {
            if (bold) {
                flush();
                close(Span::Bold);
                bold = false;
                i += 2;
                continue;
            }
            const qsizetype end = text.indexOf(QLatin1String("**"), i + 2);
            // As with code, "****" opens nothing. The closing "**" found here may still end up
            // inside a code span, in which case bold stays open to the end.
            if (end > i + 2) {
                flush();
                open(Span::Bold);
                bold = true;
                i += 2;
                continue;
            }
        }
        run += c;
        ++i;
    }
    flush();
    // Closes a bold span left open. For "**a `**`", bold opens at 0 because a later "**" exists,
    // the code span swallows that "**", and the close comes only here.
    if (bold) close(Span::Bold);
}

QString escaped(const QString& s) {
    QString out = s.toHtmlEscaped();
    // Escaping runs first so that the inserted <br/> tags are not escaped themselves.
    out.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
    return out;
}

}  // namespace

QString inlineMarkdownHtml(const QString& text) {
    QString html;
    walk(
        text, [&](const QString& run) { html += escaped(run); },
        [&](Span span) {
            html += span == Span::Bold ? QStringLiteral("<b>")
                                       : QStringLiteral("<span style=\"font-family:'DejaVu Sans Mono',monospace;\">");
        },
        [&](Span span) { html += span == Span::Bold ? QStringLiteral("</b>") : QStringLiteral("</span>"); });
    return html;
}

QString inlineMarkdownPlainText(const QString& text) {
    QString out;
    walk(text, [&](const QString& run) { out += run; }, [](Span) {}, [](Span) {});
    return out;
}

MarkdownText::MarkdownText(const QString& markdown, const QFont& font, const QColor& color, QWidget* parent)
    : QLabel(parent), m_markdown(markdown), m_color(color) {
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setOpenExternalLinks(false);
    setFont(font);
    setAccessibleName(plainText());
    render();
}

void MarkdownText::setMarkdown(const QString& markdown) {
    if (markdown == m_markdown) return;
    m_markdown = markdown;
    setAccessibleName(plainText());
    render();
}

void MarkdownText::setColor(const QColor& color) {
    m_color = color;
    render();
}

void MarkdownText::setLineSpacing(int pixels) {
    m_lineSpacing = pixels;
    render();
}

void MarkdownText::render() {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, m_color);
    pal.setColor(QPalette::Text, m_color);
    setPalette(pal);
    QString style;
    if (m_lineSpacing > 0)
        style += QStringLiteral("line-height:%1px; -qt-line-height-type:line-distance;").arg(m_lineSpacing);
    setText(QStringLiteral("<div style=\"%1\">%2</div>").arg(style, inlineMarkdownHtml(m_markdown)));
}

}  // namespace vigil::kit
