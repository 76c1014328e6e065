// Byte counts in the file style and the inline Markdown of the fixed texts.
#include <gtest/gtest.h>

#include <QTextDocument>

#include "support/qt_printers.h"
#include "ui/kit/byte_count.h"
#include "ui/kit/inline_markdown.h"

using namespace vigil::kit;

// The rows pin the format: units step by 1000, not 1024, so 1073741824 shows as 1.07 GB. Values
// under 1 MB show whole KB (1499 → 1 KB, 1500 → 2 KB). Larger values keep up to two decimals and
// drop trailing zeros (1500000 → 1.5 MB, 2000000 → 2 MB). The unit is picked after rounding, so
// 999500 becomes 1 MB rather than 1000 KB.
TEST(ByteCountText, FileStyleTable) {
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999499, "999 KB"},
        {999500, "1 MB"},
        {1500000, "1.5 MB"},
        {2000000, "2 MB"},
        {999960000, "1 GB"},
        {1073741824, "1.07 GB"},
        {2147483648, "2.15 GB"},
        {6120000000, "6.12 GB"},
        {12450000000, "12.45 GB"},
        {2000000000, "2 GB"},
        {1234567890123, "1.23 TB"},
        {-1500000, "-1.5 MB"},
    };
    for (const auto& c : cases) {
        // Each row goes through the same EXPECT, so the trace names the input of a failing row.
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(byteCountText(c.bytes).toStdString(), c.text);
    }
}

// Text is escaped before markers are read, so "<script>" inside bold stays literal. A code span
// hides markers inside it. An unpaired "**" or "`" stays as typed. Newlines become <br/>.
TEST(InlineMarkdown, MarkersBecomeStylesAndTextIsEscaped) {
    const struct {
        const char* markdown;
        const char* html;
        const char* plain;
    } cases[] = {
        {"plain", "plain", "plain"},
        {"a **bold** b", "a <b>bold</b> b", "a bold b"},
        {"use `~/.ollama/models` now", "use <span style=\"font-family:'DejaVu Sans Mono',monospace;\">~/.ollama/models</span> now",
         "use ~/.ollama/models now"},
        {"1 < 2 & 3 > 2", "1 &lt; 2 &amp; 3 &gt; 2", "1 < 2 & 3 > 2"},
        {"**<script>**", "<b>&lt;script&gt;</b>", "<script>"},
        {"`<b>`", "<span style=\"font-family:'DejaVu Sans Mono',monospace;\">&lt;b&gt;</span>", "<b>"},
        {"one\ntwo\n\nthree", "one<br/>two<br/><br/>three", "one\ntwo\n\nthree"},
        {"**a `SIGSTOP` b**", "<b>a <span style=\"font-family:'DejaVu Sans Mono',monospace;\">SIGSTOP</span> b</b>",
         "a SIGSTOP b"},
        {"`**not bold**`", "<span style=\"font-family:'DejaVu Sans Mono',monospace;\">**not bold**</span>",
         "**not bold**"},
        {"a ** b", "a ** b", "a ** b"},
        {"a ` b", "a ` b", "a ` b"},
        {"50% \"quoted\"", "50% &quot;quoted&quot;", "50% \"quoted\""},
        {"💡 **How to Unfreeze suspended processes:**", "💡 <b>How to Unfreeze suspended processes:</b>",
         "💡 How to Unfreeze suspended processes:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markdown);
        // The UTF-8 decode keeps the emoji row intact for both the HTML and the plain-text forms.
        EXPECT_EQ(inlineMarkdownHtml(QString::fromUtf8(c.markdown)).toStdString(), c.html);
        EXPECT_EQ(inlineMarkdownPlainText(QString::fromUtf8(c.markdown)).toStdString(), c.plain);
    }
}

// The label's plain text must match the Markdown with its markers stripped.
TEST(InlineMarkdown, LabelShowsTheTextWithoutMarkers) {
    MarkdownText label(QStringLiteral("• **Xcode DerivedData**: Purges `<tmp>` files.\nnext line"));
    EXPECT_EQ(label.textFormat(), Qt::RichText);
    EXPECT_EQ(label.plainText(), QStringLiteral("• Xcode DerivedData: Purges <tmp> files.\nnext line"));
    // What the label lays out: no markers, the "<" as a character, two lines.
    QTextDocument doc;
    // Parsing the label's HTML shows what Qt actually lays out. The escaped "&lt;tmp&gt;" must
    // come back as characters, not as a tag. The <br/> must come back as a line break.
    doc.setHtml(label.text());
    EXPECT_EQ(doc.toPlainText().toStdString(), "• Xcode DerivedData: Purges <tmp> files.\nnext line");
    EXPECT_FALSE(doc.toPlainText().contains(QLatin1Char('*')));
    EXPECT_FALSE(doc.toPlainText().contains(QLatin1Char('`')));
}
