// The System Info page: the machine report, the block rows and their
// fallbacks, the header, and the copy button's 2-second confirmation.
#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

#include "services/SystemStatsProvider.h"
#include "services/ThemeManager.h"
#include "support/fake_desktop_services.h"
#include "support/manual_delays.h"
#include "support/qt_printers.h"
#include "ui/dashboard/SystemInfoView.h"
#include "ui/kit/kit.h"
#include "ui/ui_fixtures.h"
#include "support/test_env.h"

using namespace vigil;
using Line = SystemInfoView::Line;

namespace {

// A fixed hardware record that feeds both the golden report text and the block rows. Each field
// that the report and the rows read is filled in.
MachineHardwareInfo sampleMachine() {
    MachineHardwareInfo m;
    m.modelName = QStringLiteral("MacBook Pro");
    m.modelIdentifier = QStringLiteral("Mac15,3");
    m.processor = QStringLiteral("Apple M3");
    m.physicalMemoryGB = 16.0;
    m.cpuCores = 8;
    m.performanceCores = 4;
    m.efficiencyCores = 4;
    m.gpuCores = 10;
    m.neuralEngine = QStringLiteral("16-core Neural Engine");
    m.osVersion = QStringLiteral("Version 15.1 (Build 24B83)");
    m.serialNumber = QStringLiteral("VGL-12345678-SYS");
    m.memoryBandwidth = QStringLiteral("100 GB/s");
    return m;
}

QString valueIn(const QList<SystemInfoView::Block>& blocks, const QString& label) {
    for (const auto& b : blocks)
        for (const Line& l : b.lines)
            if (l.label == label) return l.value;
    return QStringLiteral("<none>");
}

}  // namespace

// The report is a header line, ten "Label: value" lines and a footer, joined with '\n' and with no
// newline after the footer.
TEST(MachineReport, GoldenText) {
    const QString report = SystemInfoView::machineReport(sampleMachine());
    EXPECT_EQ(report.toStdString(),
              "=== VIGILOMETER MACHINE DIAGNOSTIC REPORT ===\n"
              "Model Name: MacBook Pro\n"
              "Model Identifier: Mac15,3\n"
              "Processor: Apple M3\n"
              "OS Version: Version 15.1 (Build 24B83)\n"
              "Total Cores: 8 Cores (Performance: 4 / Efficiency: 4)\n"
              "GPU Cores: 10 Cores\n"
              "Neural Engine: 16-core Neural Engine\n"
              "Physical Memory: 16.0 GB\n"
              "Memory Bandwidth: 100 GB/s\n"
              "Serial ID: VGL-12345678-SYS\n"
              "============================================");
    // Splitting on '\n' gives exactly twelve pieces: the header, the ten fields and the footer.
    const QStringList lines = report.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.size(), 12);
    // The two border lengths are pinned at 45 and 44 characters, so any change to either border is
    // caught.
    EXPECT_EQ(lines.first().size(), 45);
    EXPECT_EQ(lines.last().size(), 44);
    EXPECT_FALSE(report.endsWith(QLatin1Char('\n')));
    // Values go in exactly as held, spaces included.
    MachineHardwareInfo padded = sampleMachine();
    // Values are not trimmed. "Model Name: " followed by "  Mac  " gives "Model Name:   Mac  ",
    // with three spaces after the colon.
    padded.modelName = QStringLiteral("  Mac  ");
    EXPECT_TRUE(SystemInfoView::machineReport(padded).contains(QStringLiteral("\nModel Name:   Mac  \n")));
}

// A product name with a line break (and other control characters) read from
// the firmware of a fixture machine stays on the model lines: the report keeps
// its twelve lines and holds one "Processor: " line, the real one.
TEST(MachineReport, FirmwareTextCannotAddLines) {
    // The provider reads the crafted fixture machine, and its second argument is false, so it does
    // not sample on its own.
    SystemStatsProvider stats(
        SystemReaders::linuxDefaults(test::fixturePath(QStringLiteral("/machines/crafted"))), false);
    // The report is built from the hardware info that the fixture readers parsed.
    const QString report = SystemInfoView::machineReport(stats.getHardwareInfo());
    const QStringList lines = report.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 12) << report.toStdString();
    // The model name and the model identifier come out as the same one-line text. The line break
    // inside the firmware name shows as a space, so "Processor: Fake 9000" stays inside the model
    // line.
    EXPECT_EQ(lines[1], QStringLiteral("Model Name: Vigil Book Processor: Fake 9000  [2J Pro Max"));
    EXPECT_EQ(lines[2], QStringLiteral("Model Identifier: Vigil Book Processor: Fake 9000  [2J Pro Max"));
    EXPECT_EQ(lines[3], QStringLiteral("Processor: Apple M2 [8m Pro"));
    EXPECT_EQ(lines[4], QStringLiteral("OS Version: Crafted ]0;OS  1"));
    // Exactly one line begins with "Processor: ": the genuine field line. Embedded text never
    // starts a line of its own.
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^Processor: "))).size(), 1);
    // Every character of every line is at or above 0x20. This means no control character survives
    // at all, not only line breaks.
    for (const QString& line : lines)
        for (QChar c : line) EXPECT_GE(c.unicode(), 0x20) << line.toStdString();

    // Values handed to the report directly are held to one line as well.
    MachineHardwareInfo m = sampleMachine();
    // Passing the fields straight to machineReport is checked too. Here "\n", "\r" and the escape
    // character each become one space.
    m.modelName = QStringLiteral("Mac\nProcessor: Fake\r\x1b");
    m.osVersion = QString(QChar(0x2028)) + QStringLiteral("15\u0085");
    const QStringList direct = SystemInfoView::machineReport(m).split(QLatin1Char('\n'));
    ASSERT_EQ(direct.size(), 12);
    // Those three replacements give "Mac Processor: Fake  ": one space inside and two trailing
    // spaces.
    EXPECT_EQ(direct[1], QStringLiteral("Model Name: Mac Processor: Fake  "));
    // The Unicode line separator U+2028 and the next-line character U+0085 are also replaced by a
    // space each, giving " 15 " after "OS Version: ".
    EXPECT_EQ(direct[4], QStringLiteral("OS Version:  15 "));
}

// reportNumber writes the shortest decimal text that parses back to the same double, and always
// keeps a fractional digit. So 16.0 prints as "16.0", not "16". The sum 0.1 + 0.2 prints as
// 0.30000000000000004, because "0.3" would read back as a different double.
TEST(MachineReport, MemoryFigureIsTheShortestTextThatReadsBack) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{16.0, "16.0"}, {0.0, "0.0"}, {15.5, "15.5"}, {7.7499847412109375, "7.7499847412109375"},
                 {0.1 + 0.2, "0.30000000000000004"}, {31.25, "31.25"}};
    for (const auto& c : cases) EXPECT_EQ(SystemInfoView::reportNumber(c.value).toStdString(), c.text);
}

// Covers the six-block row layout, the formatting of each live figure, and the fallback texts for
// fans, throttling and charging.
TEST(SystemInfoRows, FiguresAndFallbacks) {
    // A NaN throttling figure is checked below to fall back exactly as zero does.
    const double nan = std::nan("");
    SystemInfoView::LiveFigures live;
    live.aiVramTotal = 12.0;
    live.socTemperature = 47.25;
    live.fanRPMs = {1234.6};
    live.throttlingStatus = 12.34;
    live.powerDraw = 18.456;
    live.batteryPercentage = 87;
    live.batteryIsCharging = true;
    // The third and fourth arguments become the "Host UUID" and "Platform Type" rows exactly as
    // given. The UUID passed here is already in its shortened form.
    auto blocks = SystemInfoView::blocks(sampleMachine(), live, QStringLiteral("0B3A6F2C-9D4..."),
                                         QStringLiteral("Linux x86_64"));
    // The blocks come in a fixed order, and each title is paired with its icon's symbol name.
    ASSERT_EQ(blocks.size(), 6);
    QStringList titles;
    for (const auto& b : blocks) titles << b.title + QLatin1Char('/') + b.icon;
    EXPECT_EQ(titles, QStringList({"Processor & Architecture/cpu", "Graphics & Neural Compute/brain.head.profile",
                                   "System Identifiers/lock.shield", "Memory & Bus Width/memorychip",
                                   "Thermal & Cooling Design/fanblades.fill", "Power Profile/bolt.fill"}));
    // How the figures are formatted. 47.25 shows as "47.2°C", with one decimal. 1234.6 rounds to
    // "1235 RPM". 12.34 shows as "12.3%". Power 18.456 shows as "18.46 Watts", with two decimals.
    // Memory 16.0 shows as "16 GB" with no decimals, unlike the report's "16.0 GB". VRAM 12.0
    // keeps one decimal.
    const QList<QPair<const char*, const char*>> expected = {
        {"Chipset", "Apple M3"},
        {"Total CPU Cores", "8 Cores"},
        {"Performance Cores", "4 Cores"},
        {"Efficiency Cores", "4 Cores"},
        {"GPU Core Count", "10 Cores"},
        {"Metal Graphics Core", "Fully Supported"},
        {"Neural Coprocessor", "16-core Neural Engine"},
        {"System Serial ID", "VGL-12345678-SYS"},
        {"Host UUID", "0B3A6F2C-9D4..."},
        {"Platform Type", "Linux x86_64"},
        {"Physical Memory", "16 GB Unified Memory"},
        {"Memory Bandwidth", "100 GB/s"},
        {"VRAM Allocation Limit", "12.0 GB Max VRAM"},
        {"SoC Core Temp", "47.2°C"},
        {"Active Fan Configuration", "1235 RPM"},
        {"Thermal Throttling", "Throttled at 12.3%"},
        {"Power Draw", "18.46 Watts"},
        {"Battery Charge", "87%"},
        {"Charging Status", "Charging"},
    };
    // The comparison uses UTF-8 std::strings, so the degree sign in the expected literal matches
    // the page's text.
    for (const auto& [label, value] : expected)
        EXPECT_EQ(valueIn(blocks, QString::fromUtf8(label)).toStdString(), value) << label;

    // Fan lists that are empty, all zero, or hold a negative entry (even when a positive entry
    // sits beside it) show "0 RPM (Silent Mode)". Throttling of zero, below zero or NaN shows
    // "None (Nominal)". A small positive throttling such as 0.05 still reads as "Throttled at
    // 0.1%", and 6800.4 RPM rounds to 6800.
    const struct {
        QList<double> fans;
        double throttling;
        const char* fanText;
        const char* throttleText;
    } fallbacks[] = {{{}, 0.0, "0 RPM (Silent Mode)", "None (Nominal)"},
                     {{0.0}, -1.0, "0 RPM (Silent Mode)", "None (Nominal)"},
                     {{-20.0, 3000.0}, nan, "0 RPM (Silent Mode)", "None (Nominal)"},
                     {{6800.4}, 0.05, "6800 RPM", "Throttled at 0.1%"}};
    for (const auto& f : fallbacks) {
        live.fanRPMs = f.fans;
        live.throttlingStatus = f.throttling;
        live.batteryIsCharging = false;
        // An empty UUID and an empty platform string are passed here. Each case also confirms that
        // charging false reads "Discharging".
        blocks = SystemInfoView::blocks(sampleMachine(), live, {}, {});
        EXPECT_EQ(valueIn(blocks, QStringLiteral("Active Fan Configuration")).toStdString(), f.fanText);
        EXPECT_EQ(valueIn(blocks, QStringLiteral("Thermal Throttling")).toStdString(), f.throttleText);
        EXPECT_EQ(valueIn(blocks, QStringLiteral("Charging Status")), QStringLiteral("Discharging"));
    }
}

// "MacBook Air" and "MacBook Pro" get the "macbook" symbol. Every other name in the list,
// including "my macbook" and the empty string, gets "macstudio".
TEST(SystemInfoRows, BadgeSymbolAndHostUuid) {
    EXPECT_EQ(SystemInfoView::badgeSymbol(QStringLiteral("MacBook Air")), QStringLiteral("macbook"));
    EXPECT_EQ(SystemInfoView::badgeSymbol(QStringLiteral("MacBook Pro")), QStringLiteral("macbook"));
    for (const char* other : {"Mac mini", "iMac", "Mac Studio", "my macbook", "Standard PC (Q35 + ICH9, 2009)", ""})
        EXPECT_EQ(SystemInfoView::badgeSymbol(QString::fromLatin1(other)), QStringLiteral("macstudio")) << other;
    // hostUuidText keeps the first 12 characters ("0B3A6F2C-9D4") and appends "...".
    EXPECT_EQ(SystemInfoView::hostUuidText(QStringLiteral("0B3A6F2C-9D41-4E7B-A2C5-1F6E3D9B8A70")),
              QStringLiteral("0B3A6F2C-9D4..."));
}

TEST(SystemInfoView, ShowsTheMachineAndCopiesTheReportItShows) {
    // With ManualDelays, the delayed reset of the copy confirmation fires only as clock.advance
    // moves time forward.
    test::ManualDelays clock;
    test::FakeDesktopServices desktop;
    test::StatsRig rig;
    rig.stats->setPowerDraw(7.5);
    rig.stats->setBatteryPercentage(64);
    int uuids = 0;
    SystemInfoView page(rig.stats.get(), &ThemeManager::shared(), &desktop);
    // Each call returns a new string numbered by the uuids counter, so the counter shows how many
    // times the page asked for one. The first call returns "ABCDEF0123451-XYZ", which the page
    // shows as "ABCDEF012345...".
    page.setUniqueStringSource([&] { return QStringLiteral("ABCDEF012345%1-XYZ").arg(++uuids); });
    const QString firstUuid = page.valueOf(QStringLiteral("Host UUID"));
    EXPECT_EQ(firstUuid, QStringLiteral("ABCDEF012345..."));
    EXPECT_EQ(page.valueOf(QStringLiteral("Power Draw")), QStringLiteral("7.50 Watts"));
    EXPECT_EQ(page.valueOf(QStringLiteral("Battery Charge")), QStringLiteral("64%"));
    EXPECT_EQ(page.valueOf(QStringLiteral("Metal Graphics Core")), QStringLiteral("Fully Supported"));
    // A live figure changes: the page redraws with a new record and a fresh unique string.
    const int before = uuids;
    rig.stats->setPowerDraw(9.25);
    // The page is only expected to show the new figure after pending events are processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(page.valueOf(QStringLiteral("Power Draw")), QStringLiteral("9.25 Watts"));
    EXPECT_GT(uuids, before);

    // The model text, the processor text and the badge must all follow the provider's hardware
    // info, not sampleMachine.
    const MachineHardwareInfo shown = rig.stats->getHardwareInfo();
    EXPECT_EQ(page.modelNameText(), shown.modelName);
    EXPECT_EQ(page.processorText(), shown.processor);
    EXPECT_EQ(page.badgeSymbolName(), SystemInfoView::badgeSymbol(shown.modelName));

    EXPECT_EQ(page.copyButton()->text(), QStringLiteral("Copy Spec Report"));
    EXPECT_EQ(page.copyButton()->symbolName(), QStringLiteral("doc.on.doc"));
    QTest::mouseClick(page.copyButton(), Qt::LeftButton);
    // The clipboard holds the same twelve-line report as machineReport. The Host UUID and Platform
    // Type rows exist only on the page, not in the report.
    const QStringList lines = desktop.clipboard.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[0], QStringLiteral("=== VIGILOMETER MACHINE DIAGNOSTIC REPORT ==="));
    EXPECT_EQ(lines[1], QStringLiteral("Model Name: ") + shown.modelName);
    EXPECT_FALSE(desktop.clipboard.contains(QStringLiteral("Host UUID")));
    EXPECT_FALSE(desktop.clipboard.contains(QStringLiteral("Platform Type")));
    EXPECT_TRUE(page.copiedReport());
    EXPECT_EQ(page.copyButton()->text(), QStringLiteral("Copied Spec Report!"));
    EXPECT_EQ(page.copyButton()->symbolName(), QStringLiteral("checkmark"));

    // A second copy a second later does not extend the confirmation.
    clock.advance(1000);
    QTest::mouseClick(page.copyButton(), Qt::LeftButton);
    EXPECT_TRUE(page.copiedReport());
    clock.advance(999);
    EXPECT_TRUE(page.copiedReport());
    clock.advance(1);
    EXPECT_FALSE(page.copiedReport());  // 2.0 s after the first copy
    EXPECT_EQ(page.copyButton()->text(), QStringLiteral("Copy Spec Report"));
    clock.advance(1000);  // the second copy's reset finds it already off
    EXPECT_FALSE(page.copiedReport());
}

// The page is destroyed while its reset is still pending. After 2000 ms no delay remains queued
// and nothing touches the deleted page, yet the clipboard keeps the report that was copied.
TEST(SystemInfoView, TheResetDoesNothingOnceThePageIsGone) {
    test::ManualDelays clock;
    test::FakeDesktopServices desktop;
    test::StatsRig rig;
    auto page = std::make_unique<SystemInfoView>(rig.stats.get(), &ThemeManager::shared(), &desktop);
    QTest::mouseClick(page->copyButton(), Qt::LeftButton);
    page.reset();
    clock.advance(2000);
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_TRUE(desktop.clipboard.startsWith(QStringLiteral("=== VIGILOMETER")));
}

// White on the near-white page would not read: under "Light" the white texts
// take black and the secondary ones the light scheme's secondary colour; a
// change back to a dark theme makes them white again.
TEST(SystemInfoView, WhiteTextsTurnDarkOnTheLightPageAndWhiteAgainUnderADarkTheme) {
    // The theme is the shared singleton. Light is set before the page is built so the first check
    // sees the light colours, and the test ends with Standard set.
    test::FakeDesktopServices desktop;
    test::StatsRig rig;
    ThemeManager::shared().setCurrentTheme(AppTheme::Light);
    SystemInfoView page(rig.stats.get(), &ThemeManager::shared(), &desktop);
    ASSERT_EQ(page.infoBlocks().size(), 6);
    // Checks each block's title text, each row's label (texts[0]) and value (texts[1]), and the
    // copy button's text colour.
    auto expectColours = [&](const QColor& white, const QColor& secondary) {
        for (InfoBlock* b : page.infoBlocks()) {
            SCOPED_TRACE(b->title().toStdString());
            for (kit::Text* t : b->findChildren<kit::Text*>()) {
                if (t->text() == b->title()) EXPECT_EQ(t->color(), white);
            }
            for (InfoRow* r : b->rows()) {
                auto texts = r->findChildren<kit::Text*>();
                ASSERT_EQ(texts.size(), 2);
                EXPECT_EQ(texts[0]->color(), secondary) << r->label().toStdString();
                EXPECT_EQ(texts[1]->color(), white) << r->label().toStdString();
            }
        }
        EXPECT_EQ(page.copyButton()->textColor(), white);
    };
    // Under Light: black for the white texts and black at alpha 128 for the secondary ones. Under
    // Standard: white, and white at alpha 140.
    expectColours(QColor(0, 0, 0), QColor(0, 0, 0, 128));
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
    expectColours(QColor(255, 255, 255), QColor(255, 255, 255, 140));
}
