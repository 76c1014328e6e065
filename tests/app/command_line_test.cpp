// The built program's command line: help, version and refused arguments answer
// at once, on the terminal, without a display and without starting the app.
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

// Defaults describe a run that never finished: `finished` false, `exitCode` -1 and both outputs
// empty.
struct Answer {
    bool finished = false;
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the program with no display at all: no X or Wayland display and no Qt
// platform chosen, so an app that tried to start could not.
Answer run(const QStringList& arguments) {
    // Each call starts a fresh child process, so every case sees the executable's own start-up and
    // none of the state left by an earlier run.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All three variables are removed, so any attempt to open a window would fail. A passing case
    // therefore shows the answer came before the GUI was set up.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QLatin1String(name));
    p.setProcessEnvironment(env);
    // The executable is looked up in the test binary's own directory. If it cannot start,
    // `waitForFinished` returns false and the run counts as unfinished.
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vigilometer"), arguments);
    Answer a;
    // A hung program gets 20 seconds. It is then killed and reported unfinished with exit code -1.
    a.finished = p.waitForFinished(20000);
    if (!a.finished) {
        p.kill();
        p.waitForFinished(5000);
        return a;
    }
    // A crash is folded into -1, so a crashing run cannot pass as exit code 0 or 2.
    a.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    a.out = p.readAllStandardOutput().toStdString();
    a.err = p.readAllStandardError().toStdString();
    return a;
}

}  // namespace

TEST(CommandLine, HelpAndVersionAnswerAndEnd) {
    // Checking the executable first turns a missing build into one clear failure instead of a run
    // that cannot start.
    ASSERT_TRUE(QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/vigilometer")).isExecutable());
    const Answer help = run({QStringLiteral("--help")});
    ASSERT_TRUE(help.finished);
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(help.err, "");
    // `rfind` with position 0 matches only at the start, so the usage line must be the very first
    // output.
    EXPECT_EQ(help.out.rfind("Usage: vigilometer [options]\n", 0), 0u) << help.out;
    for (const char* option : {"--help", "--version", "--open-popover <TAB[/SUBTAB]>", "--open-page <TITLE>",
                               "--dashboard <STATE>", "--stall-log <FILE>", "--layout-log <FILE>"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;

    const Answer version = run({QStringLiteral("--version")});
    ASSERT_TRUE(version.finished);
    EXPECT_EQ(version.exitCode, 0) << version.err;
    // The whole output is compared, trailing newline included, so extra text on stdout fails too.
    EXPECT_EQ(version.out, "Vigilometer 1.0.0\n");
    EXPECT_EQ(version.err, "");
}

TEST(CommandLine, AnUnknownOptionPageOrTabIsOneLineAndExitCodeTwo) {
    const struct {
        QStringList arguments;
        std::string error;
    } cases[] = {
        {{"--bogus"},
         "vigilometer: unknown option \"--bogus\" (valid: --help, --version, --open-popover TAB[/SUBTAB], "
         "--open-page TITLE, --dashboard STATE, --stall-log FILE, --layout-log FILE)\n"},
        {{"--open-page", "Nowhere"},
         "vigilometer: unknown page \"Nowhere\" (Settings, History, Sensors, Memory, VRAM Shield, Disk, Developer "
         "Caches, Creator Caches, Game Caches, Power, Network, Fans, Fans & Cooling, AI Hardware, AI Models, "
         "Performance Presets, API Sentinel, AI Co-Pilot, Help Guide, System Info)\n"},
        {{"--open-popover", "GPU"}, "vigilometer: unknown popover tab \"GPU\" (CPU, Network, Disk, Memory or AI)\n"},
        // Outside text cannot break the line.
        {{"--open-page", "Two\nLines"}, "vigilometer: unknown page \"Two Lines\" (Settings, History, Sensors, Memory, "
                                        "VRAM Shield, Disk, Developer Caches, Creator Caches, Game Caches, Power, "
                                        "Network, Fans, Fans & Cooling, AI Hardware, AI Models, Performance Presets, "
                                        "API Sentinel, AI Co-Pilot, Help Guide, System Info)\n"},
    };
    for (const auto& c : cases) {
        // Failures are labelled with the arguments joined by spaces, for example "--open-page
        // Nowhere".
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Answer a = run(c.arguments);
        ASSERT_TRUE(a.finished);
        // A refused argument always exits with 2. The message goes to stderr as one exact line,
        // and stdout stays empty.
        EXPECT_EQ(a.exitCode, 2);
        EXPECT_EQ(a.err, c.error);
        EXPECT_EQ(a.out, "");
    }
}
