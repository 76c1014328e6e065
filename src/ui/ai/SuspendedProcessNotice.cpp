/*
 * Shows a fixed cyan notice while the process monitor's top list holds a suspended AI/ML process,
 * and hides it otherwise. The constructor builds the box, follows topProcessesChanged through a
 * CoalescedRefresh and evaluates once, so visibility is right from the start.
 */
#include "ui/ai/SuspendedProcessNotice.h"

#include "services/ProcessMonitor.h"
#include "ui/ai/MLProcessList.h"

namespace vigil {

using namespace kit;

const QString& SuspendedProcessNotice::noticeText() {
    // Built once on first use and returned by reference, so every caller gets the same string
    // object.
    static const QString text = QStringLiteral(
        "❄️ Suspended Processes: Paused helper processes are held in VRAM at 0% CPU. Click the green play icon to "
        "resume them.");
    return text;
}

bool SuspendedProcessNotice::isShown(const QList<ProcessInfoData>& processes) {
    // Only processes that pass MLProcessList's filter count. An empty list, or one with no
    // suspended process, returns false and hides the notice.
    for (const auto& p : MLProcessList::mlProcesses(processes))
        if (p.isSuspended) return true;
    return false;
}

SuspendedProcessNotice::SuspendedProcessNotice(ProcessMonitor* monitor, QMargins padding, QWidget* parent)
    : QWidget(parent), m_monitor(monitor) {
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("suspendedProcessNotice"));
    auto* outer = vstack(0, padding);
    setLayout(outer);
    m_box = new RoundedRect(withOpacity(cyan(), 0.08), 6);
    m_box->setStroke(withOpacity(cyan(), 0.2), 1);
    auto* row = hstack(8, insetsAll(8));
    m_box->setLayout(row);
    row->addWidget(new SymbolView(QStringLiteral("info.circle.fill"), 11, cyan()), 0, Qt::AlignVCenter);
    m_text = new Text(noticeText(), systemFont(9, QFont::Medium), withOpacity(cyan(), 0.95));
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    outer->addWidget(m_box);

    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    m_refresh->follow(monitor, &ProcessMonitor::topProcessesChanged);
    refresh();
}

void SuspendedProcessNotice::refresh() { m_refresh->now(); }

void SuspendedProcessNotice::evaluate() {
    // A destroyed monitor leaves the QPointer null, which hides the notice.
    setVisible(m_monitor && isShown(m_monitor->topProcesses()));
}

}  // namespace vigil
