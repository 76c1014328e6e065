/*
 * Picks the AI/ML-looking entries out of the process monitor's top processes and shows them as
 * process rows with a freeze/resume toggle, or a dimmed placeholder row when none match. The
 * static rules (matching, filtering, placeholder texts) are kept apart from the widgets so they
 * can be checked alone. The constructor builds the title, the tab-only notice, a keyed row
 * container and the placeholder, then hands monitor and theme changes to a coalesced refresh that
 * runs evaluate. Each evaluate keys rows by pid, so a process that stays listed keeps its row and
 * only has its fields updated.
 */
#include "ui/ai/MLProcessList.h"

#include <QGraphicsOpacityEffect>

#include "services/ProcessMonitor.h"
#include "services/ThemeManager.h"
#include "ui/ProcessRow.h"
#include "ui/ai/SuspendedProcessNotice.h"

namespace vigil {

using namespace kit;

// Both strings are lower-cased first, so the match ignores case: "Python3" matches through its
// name, and a process "node" at "/opt/Miniconda/bin/node" matches through its path.
bool MLProcessList::isMLProcess(const QString& name, const QString& fullPath) {
    const QString n = name.toLower();
    const QString p = fullPath.toLower();
    return n.contains(QLatin1String("python")) || n.contains(QLatin1String("conda")) ||
           n.contains(QLatin1String("ollama")) || n.contains(QLatin1String("llama")) ||
           p.contains(QLatin1String("pytorch")) || p.contains(QLatin1String("miniconda"));
}

// Entries are copied in input order; an empty input or no match gives an empty list, which
// evaluate turns into the placeholder.
QList<ProcessInfoData> MLProcessList::mlProcesses(const QList<ProcessInfoData>& processes) {
    QList<ProcessInfoData> out;
    for (const auto& p : processes)
        if (isMLProcess(p.name, p.fullPath)) out << p;
    return out;
}

QString MLProcessList::placeholderName(AIHost host) {
    return host == AIHost::Tab ? QStringLiteral("python3 (miniconda-pytorch)")
                               : QStringLiteral("No running AI/ML backends detected");
}

QString MLProcessList::placeholderValue(AIHost host) {
    return host == AIHost::Tab ? QStringLiteral("22% GPU") : QStringLiteral("0.0% CPU");
}

MLProcessList::MLProcessList(AIHost host, ProcessMonitor* monitor, ThemeManager* theme, QWidget* parent)
    : QWidget(parent), m_host(host), m_monitor(monitor), m_theme(theme) {
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("mlProcessList"));
    // Rows follow one another at the host stack's spacing: 6 pt in the tab,
    // 10 pt in the page's card.
    const int spacing = host == AIHost::Tab ? 6 : 10;
    auto* col = vstack(spacing);
    setLayout(col);
    m_title = aiSectionTitle(QStringLiteral("ACTIVE AI / ML PROCESSES"));
    if (host == AIHost::Tab) {
        auto* header = hstack();
        header->addWidget(m_title);
        header->addStretch(1);
        col->addLayout(header);
        // Only the tab gets the notice; on the page m_notice keeps its nullptr default, so
        // notice() returns null there.
        m_notice = new SuspendedProcessNotice(monitor, insets(0, 0, 4, 0));
        col->addWidget(m_notice);
    } else {
        col->addWidget(m_title);
    }
    m_rows = new KeyedRows(spacing);
    col->addWidget(m_rows);
    // Built once with the secondary label colour and no toggle action; evaluate recolours and
    // re-texts it each time it is shown.
    m_placeholder = new ProcessRow(QStringLiteral("shippingbox.fill"), QIcon(), placeholderName(host),
                                   placeholderValue(host), secondaryLabel(), false, {});
    m_placeholder->setObjectName(QStringLiteral("mlPlaceholderRow"));
    // The effect is parented to the placeholder, so it goes with it, and it draws the whole row at
    // 70 % opacity.
    auto* dim = new QGraphicsOpacityEffect(m_placeholder);
    dim->setOpacity(0.7);
    m_placeholder->setGraphicsEffect(dim);
    col->addWidget(m_placeholder);

    // Both followed signals lead to evaluate; refresh() asks for an immediate run, which the
    // constructor uses to fill the list at once.
    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    m_refresh->follow(monitor, &ProcessMonitor::topProcessesChanged);
    m_refresh->follow(theme, &ThemeManager::currentThemeChanged);
    refresh();
}

ProcessRow* MLProcessList::rowAt(int index) const { return static_cast<ProcessRow*>(m_rows->rowAt(index)); }

void MLProcessList::refresh() { m_refresh->now(); }

void MLProcessList::evaluate() {
    const QColor accent = aiAccent(m_theme);
    // A cleared monitor pointer gives an empty list, so the placeholder shows instead of rows.
    const QList<ProcessInfoData> list = m_monitor ? mlProcesses(m_monitor->topProcesses()) : QList<ProcessInfoData>();
    QList<qint64> keys;
    // Pids are the keys, so a process whose CPU figure changes keeps its row and is only updated,
    // not rebuilt.
    for (const auto& p : list) keys << p.id;
    // The toggle closures capture this guarded copy rather than this, so a click after the monitor
    // is gone does nothing.
    QPointer<ProcessMonitor> monitor = m_monitor;
    auto toggleFor = [monitor](qint32 pid) -> std::function<void()> {
        // The monitor itself refuses pids below 2 and this application's own.
        return [monitor, pid] {
            if (monitor) monitor->toggleSuspend(pid);
        };
    };
    auto fields = [&](int i, ProcessRow* row) {
        const auto& p = list[i];
        row->setFields(QStringLiteral("cpu.fill"), p.icon, p.name, cpuText(p.cpuUsage), accent, p.isSuspended,
                       toggleFor(p.id));
    };
    // The first lambda builds a row for a key not yet shown; the second refreshes an existing row
    // with the same fields.
    m_rows->sync(
        keys,
        [&](int i) -> QWidget* {
            const auto& p = list[i];
            return new ProcessRow(QStringLiteral("cpu.fill"), p.icon, p.name, cpuText(p.cpuUsage), accent,
                                  p.isSuspended, toggleFor(p.id));
        },
        [&](QWidget* w, int i) { fields(i, static_cast<ProcessRow*>(w)); });
    m_rows->setVisible(!list.isEmpty());
    m_placeholder->setVisible(list.isEmpty());
    // The placeholder takes the accent in the tab and the secondary label colour on the page, and
    // it never carries a toggle.
    if (list.isEmpty())
        m_placeholder->setFields(QStringLiteral("shippingbox.fill"), QIcon(), placeholderName(m_host),
                                 placeholderValue(m_host), m_host == AIHost::Tab ? accent : secondaryLabel(), false, {});
    // Only the page applies the label scheme; the tab leaves its labels as they are.
    if (m_host == AIHost::Page) applyLabelScheme(this, aiScheme(m_host, m_theme));
}

}  // namespace vigil
