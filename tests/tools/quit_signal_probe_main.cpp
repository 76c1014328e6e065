// A small program for the quit-signal tests: watches the quit signals as the
// app does, keeps a settings value waiting for its deferred write, prints
// "ready", and on quitting prints "quit path ran".
//   quit_signal_probe SETTINGS_FILE
#include <QCoreApplication>
#include <cstdio>

#include "core/settings.h"
#include "platform/quit_signals.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    vigil::QuitOnSignals quitOnSignals;
    vigil::Settings settings(QString::fromLocal8Bit(argv[1]));
    settings.setValueDeferred(vigil::SettingKeys::BaselineTemp, 42.5);  // written 10 s later or at quit
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        std::printf("quit path ran\n");
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
