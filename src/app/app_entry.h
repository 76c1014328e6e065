#pragma once
class QApplication;

namespace vigil {
struct LaunchOptions;
// Sets up the application (delegate, services, windows) for options that were
// parsed and found fine, and runs its event loop.
int runApplication(QApplication& app, const LaunchOptions& options);
}  // namespace vigil
