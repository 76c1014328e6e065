/*
 * Builds the CPU tab as one column of sections and keeps it current through a CoalescedRefresh
 * whose only action is evaluate(). The constructor creates every widget once and keeps pointers to
 * the ones evaluate() later writes. evaluate() reads the stats provider, process monitor, settings
 * and theme, then pushes text, colours and process rows into those widgets. The static text rules
 * such as headerText and fanText use no state, so they can be checked apart from the widgets. Both
 * services are held as QPointers, and evaluate() returns early once either is null, so the widgets
 * keep whatever they last showed.
 */
#include "ui/CPUTabView.h"

#include <QCoreApplication>

#include "core/settings.h"
#include "services/ProcessMonitor.h"
#include "services/SystemStatsProvider.h"
#include "services/ThemeManager.h"
#include "ui/CoreUsageGraphView.h"
#include "ui/ProcessRow.h"
#include "ui/SparklineView.h"

namespace vigil {

using namespace kit;

QString CPUTabView::headerText(double socTemperature) {
    // The clock part is fixed text. Only the temperature varies; it goes through wholeNumberText
    // and is followed by a degree sign.
    return QStringLiteral("1.89 GHz, ") + wholeNumberText(socTemperature) + QStringLiteral("°");
}

QString CPUTabView::fanText(const QList<double>& fanRPMs) {
    // Only the first fan is shown. An empty list gives "0 RPM", and [1200.4, 900] gives
    // wholeNumberText(1200.4) followed by " RPM".
    return (fanRPMs.isEmpty() ? QStringLiteral("0") : wholeNumberText(fanRPMs.first())) + QStringLiteral(" RPM");
}

QString CPUTabView::throttlingText(double throttlingStatus) {
    return wholeNumberText(throttlingStatus) + QStringLiteral("%");
}

QString CPUTabView::gpuTemperatureText(double gpuTemperature) {
    return wholeNumberText(gpuTemperature) + QStringLiteral("°");
}

// A function-local static is built on the first call and returned by reference, so every process
// row is given the same string object.
const QString& CPUTabView::rowHelpText() {
    static const QString text = QStringLiteral(
        "Click the freeze icon to suspend this process's execution thread and release CPU resources, or double-click "
        "to view path detail.");
    return text;
}

namespace {
// Adds one line to the advanced box: icon, label, stretch, then value. It hands back the empty
// bold value Text, which evaluate() fills only while advanced mode is on.
Text* hardwareRow(QVBoxLayout* box, const QString& symbol, const QString& label) {
    auto* row = hstack();
    row->addWidget(new SymbolView(symbol, 11, primaryLabel()), 0, Qt::AlignVCenter);
    row->addWidget(new Text(label, systemFont(11), primaryLabel()), 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* value = new Text(QString(), systemFont(11, QFont::Bold), primaryLabel());
    row->addWidget(value, 0, Qt::AlignVCenter);
    box->addLayout(row);
    return value;
}
}  // namespace

CPUTabView::CPUTabView(SystemStatsProvider* stats, ProcessMonitor* processMonitor, QWidget* parent)
    : QWidget(parent), m_stats(stats), m_monitor(processMonitor), m_ownPid(QCoreApplication::applicationPid()) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* col = vstack(16, insets(0, 0, 10, 0));
    setLayout(col);

    auto* header = hstack(kDefaultSpacing, insets(10, 10, 0, 10));
    m_cpuTitle = new Text(QStringLiteral("CPU"), systemFont(10, QFont::Bold), primaryLabel());
    m_header = new Text(QString(), systemFont(12, QFont::Medium), primaryLabel());
    header->addWidget(m_cpuTitle, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_header, 0, Qt::AlignVCenter);
    col->addLayout(header);

    auto* sparkBox = hstack(0, insets(0, 10, 0, 10));
    m_sparkline = new SparklineView;
    m_sparkline->setFixedHeight(40);
    sparkBox->addWidget(m_sparkline);
    col->addLayout(sparkBox);

    auto* split = hstack(kDefaultSpacing, insets(0, 10, 0, 10));
    m_userDot = new Dot(QColor(), 8);
    m_systemDot = new Dot(QColor(), 8);
    m_user = new Text(QString(), systemFont(12, QFont::Bold), primaryLabel());
    m_system = new Text(QString(), systemFont(12, QFont::Bold), primaryLabel());
    split->addWidget(m_userDot, 0, Qt::AlignVCenter);
    split->addWidget(new Text(QStringLiteral("User"), systemFont(12, QFont::Medium), primaryLabel()), 0, Qt::AlignVCenter);
    split->addStretch(1);
    split->addWidget(m_user, 0, Qt::AlignVCenter);
    split->addSpacing(10);
    split->addWidget(m_systemDot, 0, Qt::AlignVCenter);
    split->addWidget(new Text(QStringLiteral("System"), systemFont(12, QFont::Medium), primaryLabel()), 0, Qt::AlignVCenter);
    split->addStretch(1);
    split->addWidget(m_system, 0, Qt::AlignVCenter);
    col->addLayout(split);

    // The core graph gets the same provider but keeps its own refresh, so this view's evaluate()
    // never touches the core rings.
    m_graph = new CoreUsageGraphView(stats);
    col->addWidget(m_graph);

    auto* boxOuter = hstack(0, insets(0, 10, 0, 10));
    auto* box = new RoundedRect(withOpacity(white(), 0.05), 8);
    auto* boxStack = vstack(6, insets(4, 10, 4, 10));
    box->setLayout(boxStack);
    auto* boxTitle = hstack();
    boxTitle->addWidget(new Text(QStringLiteral("ADVANCED HARDWARE"), systemFont(10, QFont::Bold), secondaryLabel()));
    boxTitle->addStretch(1);
    boxStack->addLayout(boxTitle);
    m_fan = hardwareRow(boxStack, QStringLiteral("fanblades.fill"), QStringLiteral("Fan Speed"));
    m_throttle = hardwareRow(boxStack, QStringLiteral("thermometer.high"), QStringLiteral("Thermal Throttling"));
    m_gpuTemp = hardwareRow(boxStack, QStringLiteral("cpu.fill"), QStringLiteral("GPU Temp"));
    boxOuter->addWidget(box);
    // wrap() puts the whole box into one widget, so evaluate() can show or hide the advanced
    // section with a single setVisible call.
    m_advanced = wrap(boxOuter);
    col->addWidget(m_advanced);

    col->addWidget(new Divider);

    auto* gpu = vstack(8, insets(0, 10, 0, 10));
    auto* gpuHead = hstack();
    m_gpuTitle = new Text(QStringLiteral("GPU"), systemFont(10, QFont::Bold), primaryLabel());
    gpuHead->addWidget(m_gpuTitle);
    gpuHead->addStretch(1);
    gpuHead->addWidget(new Text(QStringLiteral("60 FPS"), systemFont(10, QFont::Bold), primaryLabel()));
    gpu->addLayout(gpuHead);
    auto* gpuRings = hstack();
    gpuRings->addStretch(1);
    // The graphics panel is static. These fractions and labels are set once here, and evaluate()
    // only recolours the rings to the theme accent.
    const struct {
        double fraction;
        const char* text;
    } fixedRings[] = {{0.11, "11%"}, {0.07, "7%"}, {1.0, "102°"}, {0.34, "0.34"}};
    for (const auto& r : fixedRings) {
        auto* ring = new RingView(50, 4);
        ring->setFraction(r.fraction);
        ring->centerStack()->addWidget(new Text(QString::fromUtf8(r.text), systemFont(12, QFont::Bold), primaryLabel()), 0,
                                       Qt::AlignCenter);
        m_gpuRings << ring;
        gpuRings->addWidget(ring);
    }
    gpuRings->addStretch(1);
    gpu->addLayout(gpuRings);
    col->addLayout(gpu);

    col->addWidget(new Divider);

    auto* procs = vstack(6, insets(0, 10, 0, 10));
    auto* procHead = hstack();
    m_procTitle = new Text(QStringLiteral("PROCESSES"), systemFont(10, QFont::Bold), primaryLabel());
    m_paused = new Text(QStringLiteral("(Paused for interaction)"), systemFont(9), secondaryLabel());
    procHead->addWidget(m_procTitle, 0, Qt::AlignVCenter);
    procHead->addWidget(m_paused, 0, Qt::AlignVCenter);
    procHead->addStretch(1);
    procs->addLayout(procHead);
    m_rows = new KeyedRows(6);
    procs->addWidget(m_rows);
    col->addLayout(procs);
    col->addStretch(1);

    // Every signal followed below leads to evaluate(). The first three cover any change of SoC
    // temperature, load history or usage.
    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    for (auto sig : {&SystemStatsProvider::socTemperatureChanged, &SystemStatsProvider::cpuHistoryChanged,
                     &SystemStatsProvider::cpuUsageChanged})
        m_refresh->follow(stats, sig);
    // The advanced figures are read only while their box is shown.
    for (auto sig : {&SystemStatsProvider::fanRPMsChanged, &SystemStatsProvider::throttlingStatusChanged,
                     &SystemStatsProvider::gpuTemperatureChanged})
        if (stats) connect(stats, sig, m_refresh, [this] {
            // The setting is checked when the signal fires. A change to AdvancedMode itself
            // reaches evaluate() through followSettings below, and evaluate() then reads the
            // current figures. Because m_refresh is the connection's context object, the
            // connection ends when m_refresh is destroyed.
            if (Settings::shared().boolValue(SettingKeys::AdvancedMode)) m_refresh->schedule();
        });
    m_refresh->follow(processMonitor, &ProcessMonitor::topProcessesChanged);
    m_refresh->follow(processMonitor, &ProcessMonitor::isPausedChanged);
    m_refresh->follow(&ThemeManager::shared(), &ThemeManager::currentThemeChanged);
    // Path display and advanced mode both change what evaluate() writes, so both setting keys are
    // followed.
    m_refresh->followSettings({SettingKeys::ShowFullProcessPath, SettingKeys::AdvancedMode});
    // Runs the first evaluation, so the widgets hold values before any signal arrives.
    refresh();
}

void CPUTabView::refresh() { m_refresh->now(); }

ProcessRow* CPUTabView::processRow(int index) const {
    return static_cast<ProcessRow*>(m_rows->rowAt(index));
}

void CPUTabView::evaluate() {
    // Returns before touching any widget if either service is gone; labels keep their constructor
    // text or their last values.
    if (!m_stats || !m_monitor) return;
    const SystemStatsProvider& s = *m_stats;
    const Settings& settings = Settings::shared();
    const bool fullPath = settings.boolValue(SettingKeys::ShowFullProcessPath);
    const bool advanced = settings.boolValue(SettingKeys::AdvancedMode);
    const AppTheme theme = ThemeManager::shared().currentTheme();
    const QColor accent = theme.accentColor();
    const QColor secondary = theme.secondaryAccent();

    m_cpuTitle->setColor(accent);
    m_header->setText(headerText(s.socTemperature()));
    m_sparkline->setData(s.cpuHistory());
    m_sparkline->setColor(accent);
    m_userDot->setColor(accent);
    m_systemDot->setColor(secondary);
    m_user->setText(userShareText(s.cpuUsage()));
    m_system->setText(systemShareText(s.cpuUsage()));

    // Visibility follows the setting on every pass, but the three values are rewritten only while
    // the box is shown. A hidden box therefore keeps its last figures.
    m_advanced->setVisible(advanced);
    if (advanced) {
        m_fan->setText(fanText(s.fanRPMs()));
        m_throttle->setText(throttlingText(s.throttlingStatus()));
        // Any positive status turns the value red. Zero or a negative reading keeps the normal
        // label colour.
        m_throttle->setColor(s.throttlingStatus() > 0 ? red() : primaryLabel());
        m_gpuTemp->setText(gpuTemperatureText(s.gpuTemperature()));
    }

    m_gpuTitle->setColor(accent);
    // Only colours change here: an accent track at 0.3 opacity under a full accent arc.
    for (RingView* ring : m_gpuRings) {
        ring->setTrackColor(withOpacity(accent, 0.3));
        ring->setArcColor(accent);
    }

    m_procTitle->setColor(accent);
    m_paused->setVisible(m_monitor->isPaused());

    // mid(0, 4) keeps at most four processes, so with two in the monitor both top and keys hold
    // two entries. keys are the pids, in the monitor's order.
    const QList<ProcessInfoData> top = m_monitor->topProcesses().mid(0, 4);
    QList<qint64> keys;
    for (const auto& p : top) keys << p.id;
    // The freeze closure is stored in a row and may run after this call returns. It therefore
    // captures a QPointer copy and the pid by value, not this or references to locals.
    QPointer<ProcessMonitor> monitor = m_monitor;
    const qint64 own = m_ownPid;
    auto toggleFor = [monitor, own](qint32 pid) -> std::function<void()> {
        // Returns an empty function when canFreeze rejects the pid, for example pid 1 or the
        // application's own pid, so that row gets no freeze action.
        if (!canFreeze(pid, own)) return {};
        return [monitor, pid] {
            // Checks at click time that the monitor still exists; if it has been deleted, the
            // click does nothing.
            if (monitor) monitor->toggleSuspend(pid);
        };
    };
    m_rows->sync(
        keys,
        [&](int i) -> QWidget* {
            // This create callback builds the row for index i of top. It shows the full path or
            // just the name, per the setting, and the usage to one decimal, so 12.345 becomes
            // "12.3%".
            const auto& p = top[i];
            auto* row = new ProcessRow(QStringLiteral("app.fill"), p.icon, fullPath ? p.fullPath : p.name,
                                       format("%.1f%%", p.cpuUsage), white(), p.isSuspended, toggleFor(p.id));
            setHelp(row, rowHelpText());
            return row;
        },
        [&](QWidget* w, int i) {
            // This update callback rewrites an existing row in place with the same fields,
            // including a fresh toggle closure for the pid now at that index.
            const auto& p = top[i];
            static_cast<ProcessRow*>(w)->setFields(QStringLiteral("app.fill"), p.icon, fullPath ? p.fullPath : p.name,
                                                   format("%.1f%%", p.cpuUsage), white(), p.isSuspended,
                                                   toggleFor(p.id));
        });
}

}  // namespace vigil
