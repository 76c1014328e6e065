#include "ui/dashboard/dashboard_pages.h"

namespace vigil {

// Not built yet: the router shows the fallback.
QWidget* makeAICoPilotPage(DashboardContext&) { return nullptr; }

}  // namespace vigil
