#include "ui/dashboard/dashboard_pages.h"

namespace vigil {

// Not built yet: no overlay.
QWidget* makeOnboardingTourOverlay(DashboardContext&, QWidget*) { return nullptr; }

}  // namespace vigil
