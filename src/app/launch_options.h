#pragma once
// The command line. --help and --version answer on standard output; the other
// options open a given screen at launch, so that a run can be measured or
// looked at on that screen:
//   --open-popover TAB[/SUBTAB]   TAB is CPU, Network, Disk, Memory or AI;
//                                 SUBTAB (0 to 3) picks the AI tab's sub-tab.
//   --open-page TITLE             the dashboard page with that sidebar title
//                                 (any letter case).
//   --stall-log FILE              appends the GUI thread's longest busy
//                                 stretch and its paint count, once a second.
//   --layout-log FILE             appends how the dashboard's visible page is
//                                 laid out, four times a second (see layout_probe.h).
//   --dashboard STATE             what the dashboard that opens at launch
//                                 does next: "shown" (the default), "closed"
//                                 (only the tray item is left) or "minimised".
#include <QString>
#include <QStringList>
#include <optional>

namespace vigil {

struct LaunchOptions {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;       // Help, Version: print the text and end
    QString text;                      // the help or version text
    std::optional<int> popoverTab;     // 0 CPU, 1 Network, 2 Disk, 3 Memory, 4 AI
    std::optional<int> aiSubTab;       // 0 to 3, only with the AI tab
    std::optional<QString> page;       // a dashboard page title
    QString stallLog;                  // empty: no measurement
    QString layoutLog;                 // empty: no layout report
    enum class Dashboard { Shown, Closed, Minimised };
    Dashboard dashboard = Dashboard::Shown;
    QString error;                     // why the arguments were refused; empty when fine

    bool ok() const { return error.isEmpty(); }
};

// Parses the arguments after the program name. Qt's own options (such as
// -platform xcb or -style fusion) are let through for the application object;
// any other unknown option, a stray argument or an unknown value is an error
// that names the valid values. Needs no application object.
LaunchOptions parseLaunchOptions(const QStringList& arguments);

// What main() does with options that are no run: prints the help or version
// text on standard output (exit code 0) or "vigilometer: <error>" on standard
// error (exit code 2). Returns nullopt when the application is to start.
std::optional<int> answerWithoutRunning(const LaunchOptions& options);

// The tab index for a tab name (case-insensitive), or nullopt.
std::optional<int> popoverTabIndex(const QString& name);

}  // namespace vigil
