/*
 * Builds the dashboard's Power page and keeps its labels in step with the system stats provider
 * and the process monitor. The low-power switch writes straight to the provider. Every other label
 * is written only by evaluate(). That method runs through one CoalescedRefresh, which follows five
 * provider signals and the monitor's battery-shame list. Both services are held as QPointers. When
 * the provider is gone, the figure labels keep their last text. When the monitor is gone, the
 * shame list is synced to no rows.
 */
#include "ui/dashboard/PowerPage.h"

#include "services/ProcessMonitor.h"
#include "services/SystemStatsProvider.h"
#include "services/ThemeManager.h"
#include "ui/dashboard/DashboardCards.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/dashboard_pages.h"
#include "ui/dashboard/monitor_page_parts.h"
#include "ui/dashboard/monitor_rules.h"

namespace vigil {

using namespace kit;
using MonitorParts::text;

namespace {

// Built once, on the first call, as a function-local static. The returned reference stays valid
// for the life of the program.
const QStringList& powerTips() {
    static const QStringList tips = {
        QStringLiteral("🔋 Low Power Mode: Toggle this to force macOS into Low Power Mode, capping heavy core "
                       "frequencies and reducing screen refresh rates to instantly double battery longevity."),
        QStringLiteral("⚠️ Battery Shame Audit: Find background processes draining energy above and terminate or "
                       "freeze them under Sensors/Memory tabs."),
    };
    return tips;
}

// One Wall of Shame row: red battery, name, flexible space, red figure.
class ShameRowView : public RoundedRect {
public:
    // The row has no parent while it is built here, so evaluate() recolours each new row with the
    // page's scheme once the row exists. Only the name is tagged with a role; the battery symbol
    // and the figure stay red under every scheme.
    ShameRowView() : RoundedRect(withOpacity(red(), 0.1), 6) {
        auto* row = hstack(kDefaultSpacing, insetsAll(8));
        row->addWidget(new SymbolView(QStringLiteral("battery.25"), 14, red()), 0, Qt::AlignVCenter);
        name = new Text(QString(), systemFont(14, QFont::Medium), primaryLabel(colorScheme(this)));
        MonitorParts::tag(name, MonitorParts::Role::Primary);
        name->setElideMode(Qt::ElideRight);  // a process name: outside text
        figure = new Text(QString(), systemFont(12, QFont::Bold, FontDesign::Monospaced), red());
        row->addWidget(name, 0, Qt::AlignVCenter);
        row->addStretch(1);
        row->addWidget(figure, 0, Qt::AlignVCenter);
        setLayout(row);
    }
    // Each label is compared before it is set, so a refresh that brings the same name and drain
    // leaves both labels untouched.
    void set(const QString& n, const QString& f) {
        if (name->text() != n) name->setText(n);
        if (figure->text() != f) figure->setText(f);
    }
    // Kept public so that shameRows() and the update callback in evaluate() can reach the labels
    // without casting further.
    Text* name;
    Text* figure;
};

// A 150-point card whose leading-aligned column sits centred in it.
Card* figureCard(const QString& title, Text* value, Text* extra = nullptr) {
    // The width is fixed at 150, and the equal stretches on both sides keep the column centred.
    // With a null extra, only the title and value are stacked, as on the Power Draw card.
    auto* card = new Card(MonitorParts::cardFill(), 12, insetsAll(kDefaultPadding), 0);
    card->setFixedWidth(150);
    auto* column = vstack(kDefaultSpacing);
    column->addWidget(text(title, TextStyle::Caption, MonitorParts::Role::Secondary));
    column->addWidget(value);
    if (extra) column->addWidget(extra);
    auto* centred = hstack(0);
    centred->addStretch(1);
    centred->addLayout(column);
    centred->addStretch(1);
    card->stack()->addLayout(centred);
    return card;
}

}  // namespace

// The order matters. The widgets are built first, then the refresh is created and wired, and
// refresh() runs last. As a result, evaluate() never sees a null label and the page is filled
// before any change signal arrives.
PowerPage::PowerPage(DashboardContext& ctx, QWidget* parent)
    : QWidget(parent), m_stats(ctx.statsProvider), m_monitor(ctx.processMonitor) {
    setObjectName(QStringLiteral("powerPage"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* page = vstack(20, insetsAll(kDefaultPadding));
    setLayout(page);

    page->addWidget(text(QStringLiteral("Power & Efficiency Booster"), TextStyle::Title, MonitorParts::Role::White, true));

    m_switch = new MonitorParts::SwitchCard(
        QStringLiteral("leaf.fill"), green(), QStringLiteral("Energy Saving / Low Power Mode"),
        QStringLiteral("Drastically scales CPU clock speeds, reduces display/system refresh, and suspends high-power "
                       "background threads to maximize MacBook battery life."),
        new MonitorParts::Banner(QStringLiteral("battery.100.bolt"),
                                 QStringLiteral("Low Power Mode Active. Estimated Battery Extended by up to 4.5 Hours!"),
                                 green()));
    page->addWidget(m_switch);
    // If the provider is gone, a user toggle does nothing. Otherwise the mode is written and
    // updateStats() is asked for a sample at once, so the figures show the new state without
    // waiting for the next one.
    connect(m_switch, &MonitorParts::SwitchCard::toggledByUser, this, [this](bool on) {
        if (!m_stats) return;
        m_stats->setIsLowPowerModeEnabled(on);
        m_stats->updateStats();
    });

    auto* figures = hstack(20);
    m_charge = text(QString(), TextStyle::LargeTitle, MonitorParts::Role::Primary, true);
    m_charging = text(QString(), TextStyle::Caption, green());
    m_power = text(QString(), TextStyle::LargeTitle, MonitorParts::Role::Primary, true);
    figures->addWidget(figureCard(QStringLiteral("Battery"), m_charge, m_charging), 0, Qt::AlignVCenter);
    figures->addWidget(figureCard(QStringLiteral("Power Draw"), m_power), 0, Qt::AlignVCenter);
    figures->addStretch(1);
    page->addLayout(figures);

    m_efficiency = text(QString(), TextStyle::Subheadline, MonitorParts::Role::Primary);
    page->addWidget(m_efficiency);

    auto* divider = vstack(0, insets(8, 0, 8, 0));
    divider->addWidget(new Divider);
    page->addLayout(divider);

    page->addWidget(text(QStringLiteral("App Battery Wall of Shame"), TextStyle::Headline, MonitorParts::Role::Primary));
    m_shame = new KeyedRows(8);
    page->addWidget(m_shame);

    page->addSpacing(10);
    m_tips = MonitorParts::tipsBox(QStringLiteral("Active Power Optimization Tips"), powerTips());
    page->addWidget(m_tips);
    page->addStretch(1);

    // Falls back to the shared ThemeManager when the context carries none.
    MonitorParts::followScheme(this, ctx.themeManager ? ctx.themeManager : &ThemeManager::shared());
    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    // All five provider signals and the monitor signal below feed the same refresh, so they all
    // lead to one evaluate().
    for (auto sig : {&SystemStatsProvider::isLowPowerModeEnabledChanged, &SystemStatsProvider::batteryPercentageChanged,
                     &SystemStatsProvider::batteryIsChargingChanged, &SystemStatsProvider::powerDrawChanged,
                     &SystemStatsProvider::efficiencyRatioChanged})
        m_refresh->follow(m_stats.data(), sig);
    m_refresh->follow(m_monitor.data(), &ProcessMonitor::batteryShameListChanged);
    refresh();
}

// Runs the evaluation now rather than through the followed signals.
void PowerPage::refresh() { m_refresh->now(); }

// The static_cast holds because the only factory given to m_shame builds a ShameRowView. With no
// rows, the list is empty.
QList<QPair<Text*, Text*>> PowerPage::shameRows() const {
    QList<QPair<Text*, Text*>> out;
    for (QWidget* w : m_shame->rows()) {
        auto* r = static_cast<ShameRowView*>(w);
        out.append(qMakePair(static_cast<Text*>(r->name), static_cast<Text*>(r->figure)));
    }
    return out;
}

// The text helper sets a label only when its text changes. With the "%.2f W" pattern, a draw of
// 7.5 becomes "7.50 W". An efficiency of 3.14159 becomes "Efficiency: 3.1 ops/W".
void PowerPage::evaluate() {
    if (m_stats) {
        const SystemStatsProvider& s = *m_stats;
        m_switch->setOn(s.isLowPowerModeEnabled());
        auto setText = [](Text* t, const QString& v) {
            if (t->text() != v) t->setText(v);
        };
        setText(m_charge, MonitorRules::chargeText(s.batteryPercentage()));
        setText(m_charging, s.batteryIsCharging() ? QStringLiteral("Charging") : QStringLiteral("Discharging"));
        setText(m_power, format("%.2f W", s.powerDraw()));
        setText(m_efficiency, QStringLiteral("Efficiency: ") + format("%.1f ops/W", s.efficiencyRatio()));
    }
    // Low power counts as off when the provider is gone. The flag is handed to the rule that
    // builds the shame rows.
    const bool lowPower = m_stats && m_stats->isLowPowerModeEnabled();
    const QList<MonitorRules::ShameRow> rows =
        m_monitor ? MonitorRules::shameRows(m_monitor->batteryShameList(), lowPower) : QList<MonitorRules::ShameRow>();
    // Rows are keyed by position: names come and go, the three slots stay.
    QList<qint64> keys;
    // The keys are positions. With three rows they are 0, 1 and 2, and each key doubles as the
    // index into rows inside both callbacks.
    for (int i = 0; i < rows.size(); ++i) keys << i;
    m_shame->sync(
        keys,
        [&](int i) -> QWidget* {
            // The factory for a key with no existing row. It fills the new row and then recolours
            // it for the page's current scheme.
            auto* r = new ShameRowView;
            r->set(rows[i].name, MonitorRules::drainText(rows[i].drain));
            MonitorParts::recolor(r, colorScheme(this));
            return r;
        },
        [&](QWidget* w, int i) {
            // A row already held for this key is reused and given the new name and drain text.
            static_cast<ShameRowView*>(w)->set(rows[i].name, MonitorRules::drainText(rows[i].drain));
        });
}

// The page factory used by the dashboard; the page takes its services from the context.
QWidget* makePowerPage(DashboardContext& ctx) { return new PowerPage(ctx); }

}  // namespace vigil
