/*
 * Makes the dashboard's performance presets page; the context goes unused.
 */
#include "ui/PerformancePresetsView.h"
#include "ui/dashboard/dashboard_pages.h"

namespace vigil {

QWidget* makePerformancePresetsPage(DashboardContext&) { return new PerformancePresetsView; }

}  // namespace vigil
