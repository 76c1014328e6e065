#pragma once
// The dashboard's pages, one factory each, and the routing table that turns a
// selected title into a page. A factory builds a new page for one visit; it
// returns nullptr while its page does not exist, and the router shows the
// "<title> settings coming soon." fallback instead.
#include <QString>
#include <QStringList>

class QWidget;

namespace vigil {

class DashboardContext;

// The shell's own pages.
QWidget* makeSettingsPage(DashboardContext& ctx);
QWidget* makeHistoryPage(DashboardContext& ctx);
QWidget* makeSensorsPage(DashboardContext& ctx);
QWidget* makeMemoryPage(DashboardContext& ctx);
QWidget* makeDiskPage(DashboardContext& ctx);
QWidget* makePowerPage(DashboardContext& ctx);
QWidget* makeNetworkPage(DashboardContext& ctx);
QWidget* makeFansPage(DashboardContext& ctx);
// Pages that are views of their own.
QWidget* makeAIHardwarePage(DashboardContext& ctx);
QWidget* makeAIModelsPage(DashboardContext& ctx);
QWidget* makePerformancePresetsPage(DashboardContext& ctx);
QWidget* makeAPISentinelPage(DashboardContext& ctx);
QWidget* makeAICoPilotPage(DashboardContext& ctx);
QWidget* makeHelpGuidePage(DashboardContext& ctx);
QWidget* makeSystemInfoPage(DashboardContext& ctx);

// The tour overlay laid over the whole dashboard (nullptr while it does not
// exist). It is a child of host, covers it and stays on top.
QWidget* makeOnboardingTourOverlay(DashboardContext& ctx, QWidget* host);

// Every title the routing table knows, in table order.
QStringList routedTitles();

// The page for a title: the first table row whose title matches exactly
// (case-sensitive); the fallback for any other title or a page that does not
// exist yet. Never null. The fallback page's text label is named "comingSoon".
QWidget* buildDashboardPage(const QString& title, DashboardContext& ctx);

}  // namespace vigil
