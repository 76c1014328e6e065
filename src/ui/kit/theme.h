#pragma once
// The application theme in kit terms: its colour scheme and material fill, a
// widget that paints a material as its background, a transparent scroll view
// and a capsule label (badges, status pills).
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include "services/AppTheme.h"
#include "ui/kit/colors.h"
#include "ui/kit/shapes.h"
#include "ui/kit/text.h"
#include "ui/kit/typography.h"

namespace vigil::kit {

// Light scheme exactly for the "Light" theme.
inline ColorScheme schemeOf(const AppTheme& theme) { return theme.isLight() ? ColorScheme::Light : ColorScheme::Dark; }

// The translucent fill standing in for the theme's window material.
QColor materialFill(const AppTheme& theme);
// What shows behind the popover's content: the dark tone of the theme's
// material over black (the popover is dark under every theme).
QColor popoverBackdrop(const AppTheme& theme);

// What shows behind a widget, opaque: the fills of the rounded shapes and
// material backgrounds it lies in, over the page of its scheme (or over the
// first ancestor that fills its own background).
// A widget that paints a translucent fill under all of its children (not as
// their ancestor shape) declares it here: what shows behind its texts is
// that fill over its window's own background.
void setFillBeneath(QWidget* widget, const QColor& fill);
QColor shownBehind(const QWidget* widget);
// A text's or symbol's colour as the widget draws it: a named hue made
// readable over what shows behind it (namedHueForScheme in the light scheme,
// namedHueOnDark in the dark one).
QColor hueAsShown(const QColor& color, const QWidget* widget);
// The same over a fill of the widget's own that lies under the text, at
// `minimum` against what shows (the dark scheme aims a little higher still).
QColor hueAsShown(const QColor& color, const QWidget* widget, const QColor& ownFill,
                  double minimum = kBoldTextContrast);
// A symbol on a tint of its own: the tint is painted over what lies beneath
// in 8-bit steps, a hundredth or so darker or lighter than computed, so the
// symbol aims a little above the least contrast.
inline constexpr double kSymbolOnTintContrast = kBoldTextContrast + 0.05;
// A faint white line, track or outline as the widget draws it
// (faintForScheme over what shows behind it).
QColor faintAsShown(const QColor& color, const QWidget* widget);

// A widget that paints a material (or any colour) behind its children,
// optionally with rounded corners.
class MaterialBackground : public QWidget {
    Q_OBJECT
public:
    explicit MaterialBackground(const QColor& fill, double cornerRadius = 0, QWidget* parent = nullptr);
    void setFill(const QColor& fill);
    QColor fill() const { return m_fill; }
    void setCornerRadius(double radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    double m_radius;
};

// A frameless, transparent vertical scroll view; content() holds a stack.
class ScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollView(QWidget* parent = nullptr);
    QWidget* content() const { return m_content; }
    QVBoxLayout* stack() const { return m_stack; }

private:
    QWidget* m_content;
    QVBoxLayout* m_stack;
};

// The least contrast of a scroll handle against the track it moves on: a
// handle below it reads as part of the panel and hides that the list scrolls.
inline constexpr double kScrollHandleContrast = 2.0;

// A thin bar without arrows on a see-through track. Its handle is painted
// when the bar paints, from what shows behind the bar at that moment:
// scrollHandleColor(bar).
void styleThinScrollBar(QScrollBar* bar);
// A thin bar's handle over what shows behind the bar: white on a dark track,
// black on a light one, at 70/255 where that stands out by
// kScrollHandleContrast and more opaque only as far as needed where not.
QColor scrollHandleColor(const QWidget* bar);
// Where the bar's handle stands, in the bar's own coordinates (empty when
// the bar has nothing to scroll).
QRect scrollHandleRect(const QScrollBar* bar);

// A frameless, transparent vertical scroll area that is as tall as its content
// up to a cap and scrolls (with a thin bar) beyond it. Its height follows the
// content: rows added, removed, shown or hidden change it on the next layout
// pass, measured at the area's own width.
class CappedScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit CappedScrollArea(int cap, QWidget* parent = nullptr);
    int cap() const { return m_cap; }
    // A new cap (a page that gives the area less room in a short window).
    void setCap(int cap);
    QWidget* content() const { return m_content; }
    QVBoxLayout* stack() const { return m_stack; }
    // The content's height at the area's width, uncapped.
    int contentHeight() const;
    // Scrolls to the end now and again whenever the content grows, until the
    // user scrolls away from the end (a list whose newest row is last).
    void scrollToNewest();
    bool followsNewest() const { return m_followNewest; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_cap;
    QWidget* m_content;
    QVBoxLayout* m_stack;
    bool m_followNewest = false;
};

// A short text on a filled capsule (or rounded rectangle when radius >= 0).
class Pill : public RoundedRect {
    Q_OBJECT
public:
    Pill(const QString& text, const QFont& font, const QColor& textColor, const QColor& fill,
         QMargins padding = {6, 2, 6, 2}, double radius = -1, QWidget* parent = nullptr);
    Text* label() const { return m_label; }
    void setText(const QString& text) { m_label->setText(text); }
    void setColors(const QColor& textColor, const QColor& fill);
    // For outside text: the text is cut with an ellipsis at the given end
    // when the pill gets less than its full width, and the pill no longer
    // insists on that width (see Text::setElideMode).
    void setElideMode(Qt::TextElideMode mode);

private:
    Text* m_label;
};

}  // namespace vigil::kit
