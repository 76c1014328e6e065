#pragma once
// The tooltip a widget shows when the pointer rests on it, found as the user
// sees it: the tooltip window Qt puts on the screen.
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>

#include "support/test_env.h"

namespace vigil::test {

// Rests the pointer on widget at local (its coordinates) and returns the
// tooltip window shown for it, or null when none comes up.
inline QLabel* hoverForToolTip(QWidget* widget, const QPoint& local) {
    QToolTip::hideText();
    QHelpEvent event(QEvent::ToolTip, local, widget->mapToGlobal(local));
    QCoreApplication::sendEvent(widget, &event);
    QLabel* tip = nullptr;
    waitUntil(
        [&] {
            for (QWidget* w : QApplication::allWidgets())
                if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible()) tip = qobject_cast<QLabel*>(w);
            return tip != nullptr;
        },
        1000);
    return tip;
}

// What a tooltip reads: its text as drawn, markup turned into what it shows.
inline QString toolTipReading(const QLabel* tip) {
    if (!tip) return {};
    if (tip->textFormat() == Qt::PlainText || !Qt::mightBeRichText(tip->text())) return tip->text();
    QTextDocument doc;
    doc.setHtml(tip->text());
    return doc.toPlainText();
}

}  // namespace vigil::test
