#pragma once
// Units and type. One point of the design is one device-independent pixel, and
// every font size is a pixel size, so a "12 pt medium" text is
// systemFont(12, QFont::Medium).
#include <QFont>

namespace vigil::kit {

// The gap a stack leaves between its items when no spacing is given.
inline constexpr int kDefaultSpacing = 8;
// The margin added around content when no inset is given.
inline constexpr int kDefaultPadding = 16;

enum class FontDesign {
    Default,     // the system face
    Monospaced,  // a fixed-pitch face (all digits line up)
    Rounded,     // the system face; no rounded face is installed
};

// The system font at a pixel size, weight and design.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal, FontDesign design = FontDesign::Default);

// Named text styles with fixed sizes and weights.
enum class TextStyle {
    LargeTitle,
    Title,
    Title2,
    Title3,
    Headline,
    Subheadline,
    Body,
    Callout,
    Footnote,
    Caption,
    Caption2,
};

struct TextStyleSpec {
    int pixelSize;
    QFont::Weight weight;
};

TextStyleSpec textStyleSpec(TextStyle style);
QFont font(TextStyle style, FontDesign design = FontDesign::Default);

}  // namespace vigil::kit
