#include <QApplication>
#include <QStringList>

#include "app/app_entry.h"
#include "app/launch_options.h"

int main(int argc, char** argv) {
    // The command line is read before the application object exists, so that
    // --help, --version and a mistyped option answer without a display and
    // without starting anything.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const vigil::LaunchOptions options = vigil::parseLaunchOptions(arguments);
    if (const std::optional<int> exitCode = vigil::answerWithoutRunning(options)) return *exitCode;
    QApplication app(argc, argv);
    return vigil::runApplication(app, options);
}
