#pragma once
// Pieces shared by the AI workspace screens (the popover's AI tab and the AI
// Hardware and AI Models pages): the services they read, the accent colour,
// tinted buttons, section headers, and stable row keys for lists whose items
// are identified by a text.
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "ui/kit/kit.h"

namespace vigil {

class SystemStatsProvider;
class ProcessMonitor;
class LocalAIService;
class BuildCacheService;
class LocalAPILatencyService;
class ThemeManager;

// The services an AI screen reads and acts on. The screens take the shared
// instances; tests hand in services of their own. Any member may be null: a
// screen then shows nothing for what it would have read.
class TintedButton;

// The services outlive the screens (process-wide instances, or a test's own).
struct AIWorkspace {
    SystemStatsProvider* stats = nullptr;
    ProcessMonitor* processMonitor = nullptr;
    LocalAIService* ai = nullptr;
    BuildCacheService* buildCache = nullptr;
    LocalAPILatencyService* latency = nullptr;
    ThemeManager* theme = nullptr;
};

// Where a shared card or list is shown: the popover's AI tab or a dashboard page.
enum class AIHost { Tab, Page };

// The accent of the current theme (the system blue when there is no theme manager).
QColor aiAccent(const ThemeManager* theme);

// Texts in the primary or secondary label colour carry their role, so a page
// can give them the colours of its scheme (the popover is always dark; the
// dashboard is light under the "Light" theme).
enum class LabelRole { Primary, Secondary };
kit::Text* roleText(const QString& text, const QFont& font, LabelRole role);
// Recolours every role-tagged text under root for the scheme.
void applyLabelScheme(QWidget* root, kit::ColorScheme scheme);
// The scheme of a host: always dark in the tab; the theme's on a page.
kit::ColorScheme aiScheme(AIHost host, const ThemeManager* theme);

// Keeps a wrapping text no wider than its text on one line, so what follows
// it in a row sits right after it; a narrower row still wraps it. Call after
// each change of the text.
void fitWidthToText(kit::Text* text);

// A dashboard page's frame: a vertical scroll view without indicators filling
// the page, its stack leading-aligned with 18 pt spacing and 20 pt at the
// bottom; then the header row (symbol at 14 pt bold in the accent, title at
// 11 pt bold, a spacer) padded 10 pt left and right and 4 pt on top. Returns
// the header row for anything more it holds.
kit::ScrollView* aiPageScroll(QWidget* page);
QHBoxLayout* aiPageHeader(QVBoxLayout* stack, kit::SymbolView** symbol, kit::Text** title, const QString& symbolName,
                          const QString& text);

// A section title: 9 pt bold in the secondary label colour.
kit::Text* aiSectionTitle(const QString& text);

// The layout of a row card (a rounded rectangle of 8 pt radius): a row padded
// 8 pt whose first item is a text column; the column's first line holds the
// name and, right after it, a chip or figure. The caller adds the column's
// further lines and the row's trailing items.
struct RowCardLayout {
    QHBoxLayout* row;
    QVBoxLayout* texts;
};
RowCardLayout aiRowCardLayout(QWidget* card, int textSpacing, kit::Text* name, QWidget* afterName);

// A trailing figure of a row, kept 6 pt from what follows it.
void addRowFigure(QHBoxLayout* row, kit::Text* figure);

// The red icon button of a row (eject, delete, kill): the symbol at 10 pt in
// red on red at 15 % opacity, corner radius 6 pt.
TintedButton* aiRedIconButton(const QString& symbol, const QString& objectName);

// A chip: a short text in a colour on that colour at 20 % opacity, padded 4 pt
// left and right and 1 pt top and bottom.
kit::Pill* aiChip(const QString& text, const QFont& font, const QColor& color, double radius);
void setChipColor(kit::Pill* chip, const QColor& color);

// An empty line: the text centred between flexible space, padded top and bottom.
QWidget* aiEmptyLine(kit::Text* text, int verticalPadding);

// A borderless button drawn as a tinted rounded rectangle holding a symbol
// and/or a text. Its size is either a fixed frame or its content plus padding;
// a stretched button centres its content. The whole shape is the click target.
class TintedButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TintedButton(QWidget* parent = nullptr);

    void setSymbol(const QString& name, int pointSize);
    QString symbolName() const { return m_symbol; }
    void setLabelText(const QString& text, const QFont& font);
    QString labelText() const { return m_text; }
    // Colour of the symbol and the text.
    void setForeground(const QColor& color);
    QColor foreground() const { return m_foreground; }
    void setFill(const QColor& fill);
    QColor fill() const { return m_fill; }
    void setCornerRadius(double radius);
    void setPadding(QMargins padding);
    // A fixed frame (the content is centred in it).
    void setFrame(QSize size);
    void setContentSpacing(int spacing);
    // Shows a widget (a spinner) in place of the symbol; null shows the symbol again.
    void setLeadingWidget(QWidget* widget);
    QWidget* leadingWidget() const { return m_leading; }
    // Where the symbol (or the slot) is drawn, in the button's coordinates.
    QRect leadingRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize contentSize() const;
    void placeLeading();
    int leadingWidth() const;

    QString m_symbol;
    int m_symbolSize = 10;
    QString m_text;
    QFont m_font;
    QColor m_foreground;
    QColor m_fill;
    double m_radius = 6;
    QMargins m_padding;
    QSize m_frame;
    int m_spacing = 4;
    QPointer<QWidget> m_leading;
};

// Stable whole-number keys for rows identified by a text (a model name, a
// path): the same text keeps its key for the life of the object.
class TextKeys {
public:
    QList<qint64> keysFor(const QStringList& texts);

private:
    QHash<QString, qint64> m_keys;
    qint64 m_next = 1;
};

}  // namespace vigil
