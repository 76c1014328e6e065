#pragma once
// Helpers for tests of how screens fit: a wheel turn delivered the way the
// window system delivers it, and where a widget lies in the dashboard's
// scrolled content.
#include <QApplication>
#include <QScrollArea>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QWidget>

#include "support/test_env.h"

namespace vigil::test {

// Turns the wheel over the middle of target by the given notches (negative:
// towards the user, which scrolls down). A spontaneous event travels up to the
// parents when a widget leaves it unaccepted, as in the running application.
inline void turnWheel(QWidget* target, int notches) {
    const QPointF local = QRectF(target->rect()).center();
    for (int i = 0; i < std::abs(notches); ++i) {
        QWheelEvent turn(local, target->mapToGlobal(local), QPoint(), QPoint(0, notches < 0 ? -120 : 120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&turn);
        qApp->notify(target, &turn);
        QCoreApplication::processEvents();
    }
}

// The scroll area a dashboard page sits in (the page is its widget).
inline QScrollArea* scrollAreaOf(QWidget* page) {
    for (QWidget* w = page ? page->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
    return nullptr;
}

// A few passes of the event loop with a short pause between them, so posted
// refreshes, layout requests and zero-delay timers all run.
inline void settleLayout(int passes = 5) {
    for (int i = 0; i < passes; ++i) {
        QCoreApplication::processEvents();
        spinFor(20);
    }
}

// The horizontal extent of w in the coordinates of the viewport of area.
inline QRect rectIn(QWidget* w, QWidget* viewport) { return QRect(w->mapTo(viewport, QPoint(0, 0)), w->size()); }

}  // namespace vigil::test
