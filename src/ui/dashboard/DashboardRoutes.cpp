/*
 * Maps sidebar titles to page factories and builds the page for a title. One static table pairs
 * each factory with one or more titles, so several titles, such as the four Disk ones, share one
 * page type. routedTitles flattens that table and buildDashboardPage searches it in order. A title
 * that matches no route, or whose factory returns null, gets a placeholder page instead, so the
 * caller always receives a widget.
 */
#include <QLabel>
#include <QVBoxLayout>

#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/dashboard_pages.h"
#include "ui/kit/kit.h"

namespace vigil {

namespace {

using Factory = QWidget* (*)(DashboardContext&);

// One row of the table: every title in the list builds its page with the same factory.
struct Route {
    QStringList titles;
    Factory make;
};

// Built once on first call and shared by both public functions; the table order decides the search
// order and the order of routedTitles.
const QList<Route>& routes() {
    static const QList<Route> table = {
        {{QStringLiteral("Settings")}, &makeSettingsPage},
        {{QStringLiteral("History")}, &makeHistoryPage},
        {{QStringLiteral("Sensors")}, &makeSensorsPage},
        {{QStringLiteral("Memory"), QStringLiteral("VRAM Shield")}, &makeMemoryPage},
        {{QStringLiteral("Disk"), QStringLiteral("Developer Caches"), QStringLiteral("Creator Caches"),
          QStringLiteral("Game Caches")},
         &makeDiskPage},
        {{QStringLiteral("Power")}, &makePowerPage},
        {{QStringLiteral("Network")}, &makeNetworkPage},
        {{QStringLiteral("Fans"), QStringLiteral("Fans & Cooling")}, &makeFansPage},
        {{QStringLiteral("AI Hardware")}, &makeAIHardwarePage},
        {{QStringLiteral("AI Models")}, &makeAIModelsPage},
        {{QStringLiteral("Performance Presets")}, &makePerformancePresetsPage},
        {{QStringLiteral("API Sentinel")}, &makeAPISentinelPage},
        {{QStringLiteral("AI Co-Pilot")}, &makeAICoPilotPage},
        {{QStringLiteral("Help Guide")}, &makeHelpGuidePage},
        {{QStringLiteral("System Info")}, &makeSystemInfoPage},
    };
    return table;
}

QWidget* fallbackPage(const QString& title) {
    // Created without a parent: the caller of buildDashboardPage takes ownership, as with the
    // factory pages.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    // The title may come from outside: the text wraps, inside a long word too,
    // and never widens the page.
    auto* text = new kit::Text(title + QStringLiteral(" settings coming soon."), QFont(), QColor(), page);
    text->setObjectName(QStringLiteral("comingSoon"));
    text->setWrapAnywhere(true);
    QPalette lp = text->palette();
    lp.setColor(QPalette::WindowText, kit::systemColor(kit::SystemColor::SecondaryLabel, kit::colorScheme(page)));
    text->setPalette(lp);
    layout->addWidget(text);
    layout->addStretch(1);
    return page;
}

}  // namespace

// All routed titles in table order, 20 in all, of which the Disk route alone adds four.
QStringList routedTitles() {
    QStringList all;
    for (const Route& r : routes()) all += r.titles;
    return all;
}

// Example: "Creator Caches" matches the Disk route and builds a DiskPage, while "Storage" matches
// none and yields a page reading "Storage settings coming soon.".
QWidget* buildDashboardPage(const QString& title, DashboardContext& ctx) {
    for (const Route& r : routes()) {
        if (!r.titles.contains(title)) continue;
        if (QWidget* page = r.make(ctx)) return page;
        // A null page from the matching factory ends the search rather than trying later rows.
        break;
    }
    return fallbackPage(title);
}

}  // namespace vigil
