#pragma once
class QApplication;

namespace vigil {
// Sets up the application (delegate, services, windows) and runs its event loop.
int runApplication(QApplication& app);
}  // namespace vigil
