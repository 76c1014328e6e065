/*
 * Turns a named text style into a font: textStyleSpec() gives each style a pixel size and weight,
 * and font() hands them to systemFont(), which starts from the platform's general or fixed-width
 * font.
 */
#include "ui/kit/typography.h"

#include <QFontDatabase>
#include <QStringList>

namespace vigil::kit {

QFont systemFont(int pixelSize, QFont::Weight weight, FontDesign design) {
    QFont f = design == FontDesign::Monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                               : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (design == FontDesign::Monospaced) {
        // Families are tried in order: the named mono family, then the system fixed family, then
        // the generic one; the style hint and fixed pitch keep any fallback fixed-width.
        f.setFamilies(QStringList() << QStringLiteral("DejaVu Sans Mono") << f.family() << QStringLiteral("Monospace"));
        f.setStyleHint(QFont::Monospace);
        f.setFixedPitch(true);
    }
    // A size of zero or less becomes 1 pixel, so every font gets a positive pixel size.
    f.setPixelSize(pixelSize > 0 ? pixelSize : 1);
    f.setWeight(weight);
    f.setItalic(false);
    return f;
}

TextStyleSpec textStyleSpec(TextStyle style) {
    switch (style) {
    case TextStyle::LargeTitle: return {26, QFont::Normal};
    case TextStyle::Title: return {22, QFont::Normal};
    case TextStyle::Title2: return {17, QFont::Normal};
    case TextStyle::Title3: return {15, QFont::Normal};
    case TextStyle::Headline: return {13, QFont::Bold};
    case TextStyle::Subheadline: return {11, QFont::Normal};
    case TextStyle::Body: return {13, QFont::Normal};
    case TextStyle::Callout: return {12, QFont::Normal};
    case TextStyle::Footnote: return {10, QFont::Normal};
    case TextStyle::Caption: return {10, QFont::Normal};
    case TextStyle::Caption2: return {10, QFont::Normal};
    }
    // Reached only for a value outside the listed styles, which then gets Body's size and weight.
    return {13, QFont::Normal};
}

QFont font(TextStyle style, FontDesign design) {
    const TextStyleSpec spec = textStyleSpec(style);
    return systemFont(spec.pixelSize, spec.weight, design);
}

}  // namespace vigil::kit
