#pragma once
// Looks for the stock input widgets: a text field with a rounded translucent
// background and a slider tinted like the platform's, per colour scheme.
#include <QColor>

#include "ui/kit/colors.h"

class QLineEdit;
class QSlider;
class QTextEdit;
class QPlainTextEdit;
class QWidget;

namespace vigil::kit {

// A rounded text field; placeholder text stays plain text.
void styleTextField(QLineEdit* field, ColorScheme scheme = ColorScheme::Dark, int pixelSize = 13);
void styleTextArea(QPlainTextEdit* area, ColorScheme scheme = ColorScheme::Dark, int pixelSize = 13);
// A horizontal slider with a thin track filled in tint up to the handle. It
// takes the wheel only while focused (wheelOnlyWhenFocused).
void styleSlider(QSlider* slider, const QColor& tint, ColorScheme scheme = ColorScheme::Dark);

// The wheel policy of a slider, spin box or other value control inside a
// scrolled page: it takes focus by click or Tab only (never by the wheel), and
// while it has no focus a wheel turn over it goes on to the page, which
// scrolls, instead of changing the value.
void wheelOnlyWhenFocused(QWidget* control);

}  // namespace vigil::kit
