/*
 * Styles the stock Qt text fields, text areas and sliders with style sheets built from kit colours
 * for a given colour scheme. One application-wide event filter passes wheel turns over unfocused
 * value controls on to the scrolled page around them. Each function does nothing when given null.
 */
#include "ui/kit/fields.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>

#include "ui/kit/typography.h"

namespace vigil::kit {

namespace {
// Writes alpha as a 0–255 integer, the same scale as the channels.
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
}  // namespace

void styleTextField(QLineEdit* field, ColorScheme scheme, int pixelSize) {
    if (!field) return;
    const bool light = scheme == ColorScheme::Light;
    field->setFont(systemFont(pixelSize));
    // The native frame is turned off; the style sheet's 1-pixel rounded border takes its place.
    field->setFrame(false);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                                        " padding: 4px 8px; selection-background-color: %4; }")
                             .arg(rgba(light ? QColor(0, 0, 0, 13) : QColor(255, 255, 255, 20)),
                                  rgba(primaryLabel(scheme)),
                                  rgba(light ? QColor(0, 0, 0, 26) : QColor(255, 255, 255, 31)),
                                  rgba(withOpacity(blue(scheme), 0.5))));
    // The sheet's color sets only the typed text, so the placeholder colour is set through the
    // palette.
    QPalette pal = field->palette();
    pal.setColor(QPalette::PlaceholderText, secondaryLabel(scheme));
    field->setPalette(pal);
}

void styleTextArea(QPlainTextEdit* area, ColorScheme scheme, int pixelSize) {
    if (!area) return;
    const bool light = scheme == ColorScheme::Light;
    area->setFont(systemFont(pixelSize));
    area->setFrameShape(QFrame::NoFrame);
    area->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
                                       " border-radius: 6px; padding: 4px; }")
                            .arg(rgba(light ? QColor(0, 0, 0, 13) : QColor(255, 255, 255, 20)),
                                 rgba(primaryLabel(scheme)),
                                 rgba(light ? QColor(0, 0, 0, 26) : QColor(255, 255, 255, 31))));
}

namespace {
// Passes a wheel turn over an unfocused control on to its parents.
class UnfocusedWheelFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only wheel events are touched; every other event passes through.
        if (event->type() != QEvent::Wheel) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        // A focused control keeps the wheel and changes its value.
        if (!w || w->hasFocus()) return false;
        // Handled here but not accepted: the application offers it to the parents.
        event->ignore();
        return true;
    }
};

UnfocusedWheelFilter* unfocusedWheelFilter() {
    // Created once and parented to the application, so it lives until the application exits. Every
    // control shares it.
    static auto* filter = new UnfocusedWheelFilter(QCoreApplication::instance());
    return filter;
}
}  // namespace

void wheelOnlyWhenFocused(QWidget* control) {
    if (!control) return;
    // StrongFocus means click or Tab; WheelFocus is not used, so a wheel turn alone never gives
    // the control focus.
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(unfocusedWheelFilter());
}

void styleSlider(QSlider* slider, const QColor& tint, ColorScheme scheme) {
    if (!slider) return;
    // The wheel policy is applied before the look is styled.
    wheelOnlyWhenFocused(slider);
    const bool light = scheme == ColorScheme::Light;
    // The 16-pixel handle takes a -6px vertical margin to centre it on the 4-pixel groove: (16 −
    // 4) / 2 = 6. The sub-page is the part of the track left of the handle, filled in the tint.
    slider->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: %1; }"
                       "QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: %2; }"
                       "QSlider::handle:horizontal { width: 16px; height: 16px; margin: -6px 0; border-radius: 8px;"
                       " background: white; border: 1px solid %3; }")
            .arg(rgba(light ? QColor(0, 0, 0, 31) : QColor(255, 255, 255, 38)), rgba(tint),
                 rgba(QColor(0, 0, 0, 40))));
}

}  // namespace vigil::kit
