// Renders the popover on each of its tabs to PNG files for people to look at.
#include <gtest/gtest.h>

#include "ui/popover_rig.h"
#include "ui/snapshot_util.h"

using namespace vigil;
using test::Popover;

TEST(PopoverSnapshots, EachTab) {
    Popover p;
    p.show();
    QList<BottomAppTray::LauncherEntry> entries;
    for (const char* name : {"zsh", "cmake", "ninja"})
        entries << BottomAppTray::LauncherEntry{1, QString::fromLatin1(name), QStringLiteral("/usr/bin/") + name, {}};
    p.view->appTray()->setProcesses(entries);
    test::spinFor(300);
    const QStringList names = {"cpu", "network", "disk", "memory", "ai"};
    for (int i = 0; i < 5; ++i) {
        p.view->setSelectedTab(i);
        test::spinFor(300);  // past the fade-in
        test::saveSnapshot(&p.window, QStringLiteral("popover_") + names[i], QSize(320, 620));
    }
}
