/*
 * Every 250 ms, appends one tab-separated line about the first visible SettingsView to a log file.
 * Each line holds the seconds since start, the page title, whether the page's end can be reached,
 * the page scroll bar's rectangle, the centre of a fully visible line edit, one entry per visible
 * capped list, and a list of problems. The helpers are free functions over the widget tree.
 * describe() and problems() share them, so the problems field agrees with the other fields. If the
 * file did not open, the timer still runs but writeLine returns at once.
 */
#include "app/layout_probe.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "ui/SettingsView.h"
#include "ui/kit/theme.h"

namespace vigil {

namespace {

QScrollArea* pageAreaOf(const SettingsView& shell) {
    QWidget* page = shell.currentPage();
    // Walks up from the current page toward the shell and takes the first QScrollArea on the way.
    // It returns null when there is no page or no such area.
    for (QWidget* w = page ? page->parentWidget() : nullptr; w && w != &shell; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
    return nullptr;
}

QString rectText(const QWidget* w) {
    // Uses window coordinates, so rectangles of different widgets in one window can be compared.
    // The format is "x,y,w,h".
    const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
    return QStringLiteral("%1,%2,%3,%4").arg(at.x()).arg(at.y()).arg(w->width()).arg(w->height());
}

bool wholeInView(const QScrollArea* area, const QWidget* w) {
    // A field partly scrolled out of the viewport does not count as in view.
    const QRect r(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
    return w->isVisible() && area->viewport()->rect().contains(r);
}

// Whether the page's end can be brought into sight: it fits, or a shown bar
// scrolls far enough.
bool reachable(const QScrollArea* area) {
    const QWidget* page = area->widget();
    if (!page) return true;
    // A 900-high page in a 600-high viewport overflows by 300. It is reachable only with a visible
    // bar whose maximum is at least 300.
    const int overflow = page->height() - area->viewport()->height();
    if (overflow <= 0) return true;
    const QScrollBar* bar = area->verticalScrollBar();
    return bar->isVisible() && bar->maximum() >= overflow;
}

QList<kit::CappedScrollArea*> cappedAreas(const SettingsView& shell) {
    QList<kit::CappedScrollArea*> out;
    if (QWidget* page = shell.currentPage())
        for (kit::CappedScrollArea* a : page->findChildren<kit::CappedScrollArea*>())
            if (a->isVisible()) out << a;
    return out;
}

int rowsShown(const kit::CappedScrollArea* area) {
    int n = 0;
    // Only direct children of the content that are visible and have a nonzero height count as
    // rows.
    for (QWidget* w : area->content()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible() && w->height() > 0) ++n;
    return n;
}

}  // namespace

LayoutProbe::LayoutProbe(const QString& logPath, QObject* parent) : QObject(parent), m_log(logPath) {
    // A failed open, or an empty path, is not reported. writeLine checks isOpen() on every tick
    // instead.
    if (!logPath.isEmpty()) (void)m_log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    m_clock.start();
    m_tick.setInterval(250);
    connect(&m_tick, &QTimer::timeout, this, &LayoutProbe::writeLine);
    m_tick.start();
}

QString LayoutProbe::describe(const SettingsView& shell) {
    QStringList fields{QStringLiteral("page=") + shell.selectedSidebarItem()};
    const QScrollArea* pageArea = pageAreaOf(shell);
    // A page with no scroll area counts as reachable and is reported as 1.
    fields << QStringLiteral("reach=") + QString::number(!pageArea || reachable(pageArea) ? 1 : 0);
    const QScrollBar* bar = pageArea ? pageArea->verticalScrollBar() : nullptr;
    fields << QStringLiteral("bar=") + (bar && bar->isVisible() ? rectText(bar) : QStringLiteral("-"));
    QString input = QStringLiteral("-");
    if (QWidget* page = shell.currentPage()) {
        // Only the first line edit found is considered. The field stays "-" unless it is whole in
        // view.
        auto* field = page->findChild<QLineEdit*>();
        if (field && pageArea && wholeInView(pageArea, field)) {
            const QPoint c = field->mapTo(field->window(), field->rect().center());
            input = QStringLiteral("%1,%2").arg(c.x()).arg(c.y());
        }
    }
    fields << QStringLiteral("input=") + input;
    for (const kit::CappedScrollArea* a : cappedAreas(shell)) {
        const QScrollBar* b = a->verticalScrollBar();
        // The sixth value is 1 when the list's bar is at its end: a value of 100 with a maximum of
        // 100 gives 1.
        fields << QStringLiteral("area=%1:%2:%3:%4:%5:%6:%7")
                      .arg(a->objectName())
                      .arg(a->height())
                      .arg(a->contentHeight())
                      .arg(a->cap())
                      .arg(rowsShown(a))
                      .arg(b->value() >= b->maximum() ? 1 : 0)
                      .arg(rectText(a));
    }
    const QStringList wrong = problems(shell);
    fields << QStringLiteral("problems=") + (wrong.isEmpty() ? QStringLiteral("none") : wrong.join(QLatin1Char(',')));
    return fields.join(QLatin1Char('\t'));
}

QStringList LayoutProbe::problems(const SettingsView& shell) {
    QStringList wrong;
    const QScrollArea* pageArea = pageAreaOf(shell);
    if (pageArea && !reachable(pageArea)) wrong << QStringLiteral("page not reachable");
    for (const kit::CappedScrollArea* a : cappedAreas(shell)) {
        const QString name = a->objectName().isEmpty() ? QStringLiteral("list") : a->objectName();
        // A list is "empty" with no rows shown, and "cut" when it is shorter than the smaller of
        // its content height and cap. With content 480 and cap 300, a height of 250 is "cut".
        // Unnamed lists are reported as "list".
        if (rowsShown(a) == 0) wrong << name + QStringLiteral(" empty");
        else if (a->height() < std::min(a->contentHeight(), a->cap())) wrong << name + QStringLiteral(" cut");
    }
    return wrong;
}

void LayoutProbe::writeLine() {
    if (!m_log.isOpen()) return;
    // Each tick reports only the first visible top-level window that is, or contains, a visible
    // SettingsView.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        auto* shell = qobject_cast<SettingsView*>(top);
        if (!shell) shell = top->findChild<SettingsView*>();
        if (!shell || !shell->isVisible()) continue;
        // Time is in seconds with one decimal, such as 12.3.
        const QByteArray line = QByteArray::number(m_clock.elapsed() / 1000.0, 'f', 1) + '\t' + describe(*shell).toUtf8() + '\n';
        m_log.write(line);
        // Flushing each line lets the log be read while the program runs.
        m_log.flush();
        return;
    }
}

}  // namespace vigil
