// The Help Guide page: its eight cards, their texts as the reader sees them,
// and the accent colour following the theme.
#include <gtest/gtest.h>

#include "services/ThemeManager.h"
#include "support/qt_printers.h"
#include "ui/dashboard/AIGuideView.h"
#include "ui/kit/kit.h"

using namespace vigil;

// Titles and symbol names are gathered card by card, so the two list comparisons check both the
// eight entries and their order; a missing, extra or swapped card fails both.
TEST(AIGuideView, EightCardsInOrder) {
    AIGuideView page(&ThemeManager::shared());
    QStringList titles, symbols;
    for (kit::Text* t : page.cardTitles()) titles << t->text();
    for (kit::SymbolView* s : page.cardSymbols()) symbols << s->symbolName();
    EXPECT_EQ(titles, QStringList({"1. Local AI Monitor & Telemetry",
                                   "2. Process Freezing & Unfreezing (Ollama Unfreeze)",
                                   "3. Port & API Gateway Sentinel", "4. Developer Workspace Purges",
                                   "5. Forensic Telemetry & Advanced Mode", "6. Personalization & Dynamic Themes",
                                   "7. CPU Alert Thresholds & Alarm Sentinel",
                                   "8. Unified Memory Footprint & Active VRAM Shield"}));
    EXPECT_EQ(symbols, QStringList({"brain.headset", "snowflake", "network.badge.shield.half.filled", "hammer.fill",
                                    "magnifyingglass.radar", "paintpalette.fill", "gauge.badge.minus", "cpu"}));
    EXPECT_EQ(page.headerSymbol()->symbolName(), QStringLiteral("bolt.shield.fill"));
    // findChildren searches every descendant, so the two header texts are found wherever the
    // layout puts them.
    QStringList texts;
    for (kit::Text* t : page.findChildren<kit::Text*>()) texts << t->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Vigilometer Operations Center")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Advanced Local AI & Forensic Performance Companion")));
}

TEST(AIGuideView, TextsShowWithoutMarkersAndKeepTheirLines) {
    AIGuideView page(&ThemeManager::shared());
    // ASSERT rather than EXPECT: the checks below index bodies 0, 1, 3 and 6 and would read out of
    // range if fewer than eight were built.
    ASSERT_EQ(page.cardBodies().size(), 8);
    // plainText is what the reader sees and text is the source: the shown line carries no tags,
    // while the source keeps the bold markup around the same words.
    EXPECT_EQ(page.unfreezeLabel()->plainText(), QStringLiteral("💡 How to Unfreeze suspended processes:"));
    EXPECT_TRUE(page.unfreezeLabel()->text().contains(QStringLiteral("<b>How to Unfreeze suspended processes:</b>")));

    const QString purges = page.cardBodies()[3]->plainText();
    EXPECT_EQ(purges.toStdString(),
              "Reclaim lost disk space instantly! Vigilometer gives you one-click power tools to safely prune heavy "
              "developer caches:\n"
              "• Xcode DerivedData: Purges intermediate build artifacts.\n"
              "• SPM & CocoaPods: Cleans local package repositories.\n"
              "• Docker Prune: Safely deletes unused containers, dangling images, and volumes.\n"
              "• Node.js/npm: Clears system npm package caches to resolve broken dependencies.");
    // Two paragraphs with one blank line between them split into exactly three parts with an empty
    // middle; a missing or doubled blank line changes the count.
    const QStringList paragraphs = page.cardBodies()[1]->plainText().split(QLatin1Char('\n'));
    ASSERT_EQ(paragraphs.size(), 3);
    EXPECT_TRUE(paragraphs[1].isEmpty());  // one blank line between the two paragraphs
    EXPECT_TRUE(paragraphs[0].startsWith(QStringLiteral("Clicking the Snowflake (Freeze) Icon against Ollama")));
    EXPECT_TRUE(paragraphs[0].contains(QStringLiteral("Unix SIGSTOP signal")));
    EXPECT_TRUE(paragraphs[2].contains(QStringLiteral("Unix SIGCONT signal")));
    // No body may still show the double-asterisk or backtick markers of its source once rendered.
    for (auto* body : page.cardBodies()) {
        EXPECT_FALSE(body->plainText().contains(QLatin1String("**")));
        EXPECT_FALSE(body->plainText().contains(QLatin1Char('`')));
    }
    EXPECT_TRUE(page.cardBodies()[6]->plainText().contains(QStringLiteral("(ranging from 50% to 95%)")));
    EXPECT_TRUE(page.cardBodies()[0]->text().contains(QStringLiteral("<b>Ollama</b>")));
}

// The shared manager outlives the test, so it is set to Standard before the page is built and
// reset at the end for the tests that follow.
TEST(AIGuideView, AccentSymbolsFollowTheTheme) {
    ThemeManager& themes = ThemeManager::shared();
    themes.setCurrentTheme(AppTheme::Standard);
    AIGuideView page(&themes);
    const QColor blue = kit::blue();
    const QColor orange = kit::orange();
    // On each call, the header, six of the eight card symbols and the unfreeze label must carry
    // the given accent, while card 1 stays blue and card 3 stays orange whatever the theme.
    auto check = [&](const QColor& accent) {
        EXPECT_EQ(page.headerSymbol()->color(), accent);
        for (int i : {0, 2, 4, 5, 6, 7}) EXPECT_EQ(page.cardSymbols()[i]->color(), accent) << i;
        EXPECT_EQ(page.cardSymbols()[1]->color(), blue);
        EXPECT_EQ(page.cardSymbols()[3]->color(), orange);
        EXPECT_EQ(page.unfreezeLabel()->color(), accent);
    };
    check(AppTheme(AppTheme::Standard).accentColor());
    // The theme changes after the page exists, so the page must pick up the new accent without
    // being rebuilt.
    themes.setCurrentTheme(AppTheme::Cyberpunk);
    check(QColor::fromRgbF(0.0f, 0.95f, 1.0f));
    themes.setCurrentTheme(AppTheme::Standard);
}
