// The layout report that the whole-application walk reads: it tells a page
// that shows its lists whole from one whose list is cut or cannot be reached.
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/layout_probe.h"
#include "services/AIService.h"
#include "services/LocalAIService.h"
#include "services/ThemeManager.h"
#include "support/fake_command_runner.h"
#include "support/test_env.h"
#include "ui/SettingsView.h"
#include "ui/kit/theme.h"

using namespace vigil;

namespace {

QString field(const QString& line, const QString& key) {
    for (const QString& f : line.split(QLatin1Char('\t')))
        if (f.startsWith(key + QLatin1Char('='))) return f.mid(key.size() + 1);
    return {};
}

// Layout settles over a few passes of the event loop (a wider viewport
// re-wraps the cards, which re-measures the lists): wait for the expected
// report, and show the last one if it never comes.
::testing::AssertionResult settlesTo(const SettingsView& shell, const QStringList& expected) {
    if (test::waitUntil([&] { return LayoutProbe::problems(shell) == expected; }, 3000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "problems: " << LayoutProbe::problems(shell).join(", ").toStdString();
}

QStringList areas(const QString& line) {
    QStringList out;
    for (const QString& f : line.split(QLatin1Char('\t')))
        if (f.startsWith(QStringLiteral("area="))) out << f.mid(5);
    return out;
}

}  // namespace

TEST(LayoutProbe, ReportsTheCoPilotPageAndWhatIsCut) {
    auto runner = test::FakeCommandRunner::install();
    LocalAIService::shared().setDemoMode(true);
    SettingsView shell(&ThemeManager::shared(), nullptr, QStringLiteral("AI Co-Pilot"));
    shell.setAttribute(Qt::WA_DontShowOnScreen);
    shell.resize(SettingsView::Width, SettingsView::Height);
    shell.show();
    test::spinFor(100);
    EXPECT_TRUE(settlesTo(shell, {}));

    QString line = LayoutProbe::describe(shell);
    EXPECT_EQ(field(line, "page"), QStringLiteral("AI Co-Pilot"));
    EXPECT_EQ(field(line, "reach"), QStringLiteral("1"));
    EXPECT_EQ(field(line, "problems"), QStringLiteral("none"));
    EXPECT_EQ(field(line, "bar"), QStringLiteral("-"));  // the page fits the window
    const QStringList listed = areas(line);
    ASSERT_EQ(listed.size(), 2) << line.toStdString();
    // The audit block gives up height to the chat: below its 280, at its cap.
    const QStringList auditFields = listed[0].split(QLatin1Char(':'));
    EXPECT_EQ(auditFields.value(0), QStringLiteral("auditScroll")) << listed[0].toStdString();
    EXPECT_LT(auditFields.value(1).toInt(), 280) << listed[0].toStdString();
    EXPECT_GE(auditFields.value(1).toInt(), 150) << listed[0].toStdString();
    EXPECT_EQ(auditFields.value(1), auditFields.value(3)) << listed[0].toStdString();
    EXPECT_TRUE(listed[1].startsWith(QStringLiteral("messageScroll:"))) << listed[1].toStdString();
    EXPECT_EQ(listed[1].split(QLatin1Char(':')).value(4), QStringLiteral("1"));  // the greeting

    // The input row is in the window as the page opens, at a point inside it.
    const QStringList input = field(line, "input").split(QLatin1Char(','));
    ASSERT_EQ(input.size(), 2) << line.toStdString();
    EXPECT_GT(input[0].toInt(), 230);
    EXPECT_LT(input[1].toInt(), SettingsView::Height);

    // A page area without a bar cannot reach the end of a page taller than it.
    QScrollArea* pageArea = nullptr;
    for (QWidget* w = shell.currentPage()->parentWidget(); w && !pageArea; w = w->parentWidget())
        pageArea = qobject_cast<QScrollArea*>(w);
    ASSERT_NE(pageArea, nullptr);
    auto* header = shell.currentPage()->findChild<QWidget*>(QStringLiteral("pageTitle"));
    ASSERT_NE(header, nullptr);
    header->setMinimumHeight(SettingsView::Height);  // a page taller than the window
    test::waitUntil([&] { return field(LayoutProbe::describe(shell), "bar") != QStringLiteral("-"); }, 3000);
    EXPECT_TRUE(settlesTo(shell, {}));
    EXPECT_NE(field(LayoutProbe::describe(shell), "bar"), QStringLiteral("-"));
    EXPECT_EQ(field(LayoutProbe::describe(shell), "input"), QStringLiteral("-"));  // below the fold
    pageArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(settlesTo(shell, {QStringLiteral("page not reachable")}));
    pageArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    EXPECT_TRUE(settlesTo(shell, {}));
    header->setMinimumHeight(0);

    // A list squeezed below what it holds is reported cut; one with nothing shown, empty.
    auto* audit = shell.currentPage()->findChild<kit::CappedScrollArea*>(QStringLiteral("auditScroll"));
    ASSERT_NE(audit, nullptr);
    audit->setFixedHeight(40);
    EXPECT_TRUE(settlesTo(shell, {QStringLiteral("auditScroll cut")}));
    auto* messages = shell.currentPage()->findChild<kit::CappedScrollArea*>(QStringLiteral("messageScroll"));
    for (QWidget* row : messages->content()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) row->hide();
    EXPECT_TRUE(settlesTo(shell, {QStringLiteral("auditScroll cut"), QStringLiteral("messageScroll empty")}));
}

TEST(LayoutProbe, WritesALineForTheVisibleDashboardOnly) {
    auto runner = test::FakeCommandRunner::install();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("layout.log"));
    LayoutProbe probe(path);
    // No dashboard shown: nothing, neither asked for nor on the probe's own beat.
    probe.writeLine();
    test::spinFor(300);
    EXPECT_EQ(QFileInfo(path).size(), 0);
    SettingsView shell(&ThemeManager::shared(), nullptr, QStringLiteral("Settings"));
    shell.setAttribute(Qt::WA_DontShowOnScreen);
    shell.resize(SettingsView::Width, SettingsView::Height);
    shell.show();
    test::spinFor(50);
    probe.writeLine();
    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The probe's beat may have added lines of its own meanwhile: each is the
    // shown page's.
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 1);
    for (const QString& line : lines) {
        EXPECT_EQ(field(line, "page"), QStringLiteral("Settings"));
        EXPECT_EQ(field(line, "problems"), QStringLiteral("none")) << line.toStdString();
    }
}
