#pragma once
// The application theme in kit terms: its colour scheme and material fill, a
// widget that paints a material as its background, a transparent scroll view
// and a capsule label (badges, status pills).
#include <QScrollArea>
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

// A short text on a filled capsule (or rounded rectangle when radius >= 0).
class Pill : public RoundedRect {
    Q_OBJECT
public:
    Pill(const QString& text, const QFont& font, const QColor& textColor, const QColor& fill,
         QMargins padding = {6, 2, 6, 2}, double radius = -1, QWidget* parent = nullptr);
    Text* label() const { return m_label; }
    void setText(const QString& text) { m_label->setText(text); }
    void setColors(const QColor& textColor, const QColor& fill);

private:
    Text* m_label;
};

}  // namespace vigil::kit
