// Starts the real executable on a virtual display with a tray host, inside a
// network namespace of its own (only loopback), and checks the status item,
// the popover and the dashboard. Skips where the tools or namespaces are missing.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

bool runs(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

TEST(EndToEnd, TrayItemOpensThePopoverBesideTheDashboard) {
    for (const char* tool : {"Xvfb", "trayer", "xdotool", "xwininfo", "import", "unshare", "ip"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    }
    const QString app = QCoreApplication::applicationDirPath() + QStringLiteral("/vigilometer");
    if (!QFileInfo(app).isExecutable()) GTEST_SKIP() << "the vigilometer executable is not built: " << app.toStdString();
    // A network namespace of our own: unprivileged users need a user namespace too.
    const QStringList ns = geteuid() == 0 ? QStringList{QStringLiteral("-n")} : QStringList{QStringLiteral("-rn")};
    if (!runs(QStringLiteral("unshare"), ns + QStringList{QStringLiteral("true")}))
        GTEST_SKIP() << "network namespaces are not available here";

    const QString source = QStringLiteral(VIGIL_SOURCE_DIR);
    const QString out = QDir::current().filePath(QStringLiteral("snapshots/end_to_end"));
    const QString inner = QStringLiteral("ip link set lo up && exec \"$0\" \"$1\" \"$2\" \"$3\"");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("unshare"), ns + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), inner,
                                                        source + QStringLiteral("/scripts/xvfb-session.sh"),
                                                        source + QStringLiteral("/tests/app/end_to_end_check.sh"), app, out});
    ASSERT_TRUE(p.waitForFinished(90000)) << "the end-to-end run did not finish";
    const QString output = QString::fromLocal8Bit(p.readAll());
    if (p.exitCode() == 77) GTEST_SKIP() << output.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("PASS"))) << output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/e2e_popover.png")));
}
