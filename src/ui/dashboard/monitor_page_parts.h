#pragma once
// Pieces the monitoring pages share: page texts, the tinted banner, the card
// with a switch (Power, Fans) and the process list with freeze buttons
// (Sensors, Memory).
#include <QColor>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "services/ProcessInfoData.h"
#include "ui/kit/kit.h"

namespace vigil {

class ProcessMonitor;
class ProcessRow;
class ActionTipsView;
class ThemeManager;

namespace MonitorParts {

// Card fill of the monitoring pages: white at 5 %.
QColor cardFill();
// A text in a named style and a fixed colour; bold on request; wraps when wrap is true.
kit::Text* text(const QString& s, kit::TextStyle style, const QColor& color, bool bold = false, bool wrap = false);

// The label colours that follow the colour scheme (dark, or light under the
// "Light" theme). White is a text drawn white on a card: it stays white where
// that reads and takes the readable foreground on the light page.
enum class Role { Primary, Secondary, White };
QColor roleColor(Role role, kit::ColorScheme scheme);
// A text in the label colour of a role; it follows the page's scheme.
kit::Text* text(const QString& s, kit::TextStyle style, Role role, bool bold = false, bool wrap = false);
// Marks a text, Markdown text or symbol as drawn in a role's colour (or, with
// no role, in a colour of its own again).
void tag(QWidget* w, std::optional<Role> role);
// Marks a text or Markdown text as drawn in a fixed colour meant for a dark
// page (white at some opacity): kept where it reads, the readable foreground
// (see kit::readableForeground) on the light page.
void tagOnPage(QWidget* w, const QColor& wanted);
// The colour such a text takes in the scheme.
QColor onPageColor(const QColor& wanted, kit::ColorScheme scheme);
// Recolours root and every marked text and symbol below it for the scheme;
// a panel below root with a scheme of its own (a fixed dark fill) keeps it
// for its texts.
void recolor(QWidget* root, kit::ColorScheme scheme);
// Sets the page's scheme and recolours it.
void applyScheme(QWidget* page, kit::ColorScheme scheme);
// Gives the page the scheme of the current theme now and at every change
// of theme (children read it with kit::colorScheme()).
void followScheme(QWidget* page, ThemeManager* theme);

// The page's tips box. Its wrapped tips report their height for a width, so
// the box grows with them instead of cutting them off.
ActionTipsView* tipsBox(const QString& title, const QStringList& tips);

// A row of a tinted symbol and a bold 13-point text in the same colour, on
// that colour at 10 %, corner radius 8 (the success and status banners).
class Banner : public kit::RoundedRect {
    Q_OBJECT
public:
    Banner(const QString& symbol, const QString& text, const QColor& color, QWidget* parent = nullptr);
    kit::Text* label() const { return m_label; }
    kit::SymbolView* symbol() const { return m_symbol; }
    void setText(const QString& text);

private:
    kit::SymbolView* m_symbol;
    kit::Text* m_label;
};

// A card holding a switch labelled by a symbol, a headline and a caption,
// and a banner shown only while the switch is on. The switch reports the
// user's flips through toggledByUser; setOn() shows a state without it.
class SwitchCard : public kit::Card {
    Q_OBJECT
public:
    SwitchCard(const QString& symbol, const QColor& symbolColor, const QString& title, const QString& caption,
               Banner* banner, QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const;
    kit::ToggleSwitch* toggle() const { return m_switch; }
    Banner* banner() const { return m_banner; }
    kit::Text* titleLabel() const { return m_title; }
    kit::Text* captionLabel() const { return m_caption; }

signals:
    void toggledByUser(bool on);

private:
    kit::ToggleSwitch* m_switch;
    Banner* m_banner;
    kit::Text* m_title;
    kit::Text* m_caption;
};

// How one process list shows its rows.
struct ProcessListStyle {
    QString icon;             // symbol when the process has no image
    const char* valueFormat;  // printf format of the CPU share
    QColor color;             // colour of the figure
};

// Brings rows in line with procs (one ProcessRow per pid, in order); a row
// gets a freeze button only when the pid may be acted on (2 or more, not
// ownPid), which calls the monitor's guarded toggle.
void syncProcessRows(kit::KeyedRows* rows, const QList<ProcessInfoData>& procs, const ProcessListStyle& style,
                     QPointer<ProcessMonitor> monitor, qint64 ownPid);

}  // namespace MonitorParts
}  // namespace vigil
