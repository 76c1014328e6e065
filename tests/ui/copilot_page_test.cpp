// The AI Co-Pilot page: the audit cards' rules and actions, and the chat.
// Every service here is a test instance in demo mode: no model is unloaded,
// no virtual machine stopped and no folder deleted.
#include <QLineEdit>
#include <QMap>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

#include "core/settings.h"
#include "services/AIService.h"
#include "services/BuildCacheService.h"
#include "services/LocalAIService.h"
#include "services/ThemeManager.h"
#include "support/fake_command_runner.h"
#include "support/qt_printers.h"
#include "support/test_env.h"
#include "ui/SettingsView.h"
#include "ui/dashboard/AICoPilotView.h"
#include "ui/kit/kit.h"
#include "ui/drawn_pixels.h"
#include "ui/snapshot_util.h"
#include "ui/ui_fixtures.h"

using namespace vigil;
using Card = AICoPilotView::CardSpec;

namespace {

// A local AI service of its own that does not poll.
class QuietLocalAI : public LocalAIService {
public:
    QuietLocalAI() = default;
};

LocalAIModel model(const QString& name) {
    LocalAIModel m;
    m.name = name;
    m.isSample = true;
    return m;
}

struct CoPilotRig {
    std::shared_ptr<test::FakeCommandRunner> tools = test::FakeCommandRunner::install();
    test::StatsRig rig;
    QuietLocalAI ai;
    BuildCacheService cache;
    SystemStatsProvider& stats = *rig.stats;
    CoPilotRig() {
        LocalAIService::shared().setDemoMode(true);  // the cache service reads the shared switch
        ai.setDemoMode(true);
        AIService::shared().setChatDelayMs(800);
    }
    std::unique_ptr<AICoPilotView> page() {
        return std::make_unique<AICoPilotView>(&stats, &ai, &cache, &AIService::shared(), &ThemeManager::shared());
    }
};

QStringList titles(const QList<Card>& cards) {
    QStringList out;
    for (const Card& c : cards) out << c.title;
    return out;
}

QStringList titles(const AICoPilotView& page) {
    QStringList out;
    for (CoPilotAlertCard* c : page.cards()) out << c->title();
    return out;
}

void click(QAbstractButton* b) {
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
    QCoreApplication::processEvents();
}

// Lets the event loop lay out and show what a change added.
void settle() { test::spinFor(40); }

QScrollArea* area(QWidget* page, const char* name) {
    return page ? page->findChild<QScrollArea*>(QLatin1String(name)) : nullptr;
}

// Whether the whole of w shows in the area's visible part.
bool wholeInView(QScrollArea* a, QWidget* w) {
    if (!w || !w->isVisible()) return false;
    const QRect r(w->mapTo(a->viewport(), QPoint(0, 0)), w->size());
    return a->viewport()->rect().contains(r);
}

// The audit block shows its cards: as tall as they are, up to 280 (less where
// the dashboard's window leaves less room), and never a sliver. Returns what
// is wrong, or an empty text.
std::string auditProblem(QWidget* page) {
    auto* a = qobject_cast<kit::CappedScrollArea*>(area(page, "auditScroll"));
    if (!a) return "no audit area";
    const int cap = a->cap();
    QList<CoPilotAlertCard*> shown;
    for (CoPilotAlertCard* c : a->widget()->findChildren<CoPilotAlertCard*>())
        if (c->isVisible()) shown << c;
    if (shown.isEmpty()) return "no card shows";
    std::sort(shown.begin(), shown.end(), [](QWidget* x, QWidget* y) { return x->y() < y->y(); });
    const int height = a->height();
    const std::string facts = " (area height " + std::to_string(height) + ", cap " + std::to_string(cap) + ", " +
                              std::to_string(shown.size()) + " cards, content " + std::to_string(a->widget()->height()) +
                              ")";
    if (height > 280 || height > cap) return "taller than its cap" + facts;
    // The first card always shows whole.
    if (!wholeInView(a, shown.first())) return "the first card is cut" + facts;
    if (height < cap) {
        // Below the cap nothing scrolls: every card shows whole.
        for (CoPilotAlertCard* c : shown)
            if (!wholeInView(a, c)) return "a card is cut below the cap" + facts;
        if (a->verticalScrollBar()->maximum() > 0) return "scrolls below the cap" + facts;
    }
    return {};
}

// The audit block's problem once layout has had its turn: on a busy machine
// a change can take more than one pass of the event loop to be laid out, so
// this waits (bounded) for the block to come right. A block that stays wrong
// is reported with what is wrong.
std::string settledAuditProblem(QWidget* page) {
    settle();
    test::waitUntil([&] { return auditProblem(page).empty(); }, 3000);
    return auditProblem(page);
}

// Clicks the button of the card with this title, once the page shows it (a
// change before may still be on its way to the page).
void clickCard(AICoPilotView* page, const char* title) {
    test::waitUntil([&] { return page->card(QLatin1String(title)) != nullptr; }, 3000);
    CoPilotAlertCard* card = page->card(QLatin1String(title));
    ASSERT_NE(card, nullptr) << title;
    click(card->button());
}

QList<QWidget*> messageRows(QWidget* page) {
    QList<QWidget*> rows;
    QScrollArea* a = area(page, "messageScroll");
    for (kit::RoundedRect* b : a->widget()->findChildren<kit::RoundedRect*>(QStringLiteral("bubble")))
        rows << b->parentWidget();
    std::sort(rows.begin(), rows.end(), [](QWidget* x, QWidget* y) { return x->y() < y->y(); });
    return rows;
}

QWidget* typingRow(QWidget* page) {
    auto* spinner = area(page, "messageScroll")->widget()->findChild<kit::Spinner*>();
    return spinner ? spinner->parentWidget() : nullptr;
}

// The page shown in a host as wide as the dashboard's content column and tall
// enough for all of it.
struct ShownPage {
    QWidget host;
    std::unique_ptr<AICoPilotView> page;
    explicit ShownPage(CoPilotRig& r) : page(r.page()) {
        host.setAttribute(Qt::WA_DontShowOnScreen);
        host.resize(670, 900);
        page->setParent(&host);
        page->setGeometry(host.rect());
        host.show();
        settle();
    }
};

}  // namespace

TEST(CoPilotRules, BuildCacheCardBySize) {
    const struct {
        qint64 size;
        bool shown;
        const char* figure;
    } cases[] = {
        {0, true, "4.82 GB"},
        {500000000, false, nullptr},
        {1073741824, false, nullptr},
        {1073741825, true, "1.00 GB"},
        {2147483648, true, "2.00 GB"},
        {-1, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(AICoPilotView::showsBuildCacheCard(c.size), c.shown);
        AICoPilotView::AuditInputs in;
        in.derivedDataSize = c.size;
        const QList<Card> cards = AICoPilotView::auditCards(in);
        if (!c.shown) {
            EXPECT_FALSE(titles(cards).contains(QStringLiteral("Xcode Build Cache Bloated")));
            continue;
        }
        ASSERT_EQ(cards.first().title, QStringLiteral("Xcode Build Cache Bloated"));
        EXPECT_EQ(cards.first().description.toStdString(),
                  std::string("Your Xcode DerivedData folder is consuming ") + c.figure +
                      " of SSD space. Reclaim it safely; Xcode will rebuild it on your next build.");
        EXPECT_EQ(cards.first().buttonTitle, QStringLiteral("Prune Build Cache"));
        EXPECT_EQ(cards.first().icon, QStringLiteral("folder.fill.badge.minus"));
        EXPECT_EQ(cards.first().color, AICoPilotView::CardColor::Accent);
    }
}

TEST(CoPilotRules, ThermalTexts) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double temp;
        const char* text;
    } cases[] = {{81.9, "81"}, {0.0, "74"}, {nan, "74"}, {-3.0, "74"}, {0.5, "0"}, {100.99, "100"}, {inf, "74"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.temp);
        EXPECT_EQ(AICoPilotView::thermalTemperatureText(c.temp).toStdString(), c.text);
        AICoPilotView::AuditInputs in;
        in.derivedDataSize = 5;
        in.socTemperature = c.temp;
        const QList<Card> cards = AICoPilotView::auditCards(in);
        ASSERT_EQ(cards.size(), 1);
        EXPECT_EQ(cards[0].title, QStringLiteral("High Telemetry Temperature"));
        EXPECT_EQ(cards[0].description.toStdString(),
                  std::string("Mac SoC temperature is operating at ") + c.text +
                      "°C. Engage turbo cooling to prevent thermal throttling.");
        EXPECT_EQ(cards[0].buttonTitle, QStringLiteral("Prime Turbo Fans"));
        EXPECT_EQ(cards[0].color, AICoPilotView::CardColor::Yellow);
    }
    AICoPilotView::AuditInputs turbo;
    turbo.derivedDataSize = 5;
    turbo.forceTurboCooling = true;
    const Card c = AICoPilotView::auditCards(turbo).at(0);
    EXPECT_EQ(c.title, QStringLiteral("Turbo Cooling Activated"));
    EXPECT_EQ(c.description,
              QStringLiteral("Fans are forced to 100% velocity. System is running at optimum cold temperature."));
    EXPECT_EQ(c.buttonTitle, QStringLiteral("Deactivate Turbo"));
    EXPECT_EQ(c.color, AICoPilotView::CardColor::Red);
    EXPECT_EQ(c.icon, QStringLiteral("fanblades.fill"));
}

TEST(CoPilotRules, ContainerAndModelCards) {
    AICoPilotView::AuditInputs in;
    in.derivedDataSize = 5;
    EXPECT_EQ(titles(AICoPilotView::auditCards(in)), QStringList({"High Telemetry Temperature"}));
    in.demoMode = true;  // no model listed, demo on: the sample name
    QList<Card> cards = AICoPilotView::auditCards(in);
    ASSERT_EQ(titles(cards), QStringList({"High Telemetry Temperature", "Local AI Weights Loaded"}));
    EXPECT_EQ(cards[1].description,
              QStringLiteral("Local AI model 'deepseek-r1:7b' is occupying active GPU VRAM. Eject it instantly to "
                             "release memory pages back to system applications."));
    EXPECT_EQ(cards[1].buttonTitle, QStringLiteral("Eject AI Model"));
    EXPECT_EQ(cards[1].icon, QStringLiteral("brain.head.profile"));
    EXPECT_EQ(cards[1].color, AICoPilotView::CardColor::Pink);

    in.demoMode = false;
    in.modelNames = {"llama3:8b", "qwen2:7b"};
    in.vectorDatabaseCount = 2;
    in.derivedDataSize = 0;
    cards = AICoPilotView::auditCards(in);
    EXPECT_EQ(titles(cards), QStringList({"Xcode Build Cache Bloated", "Active Container Hypervisors",
                                          "High Telemetry Temperature", "Local AI Weights Loaded"}));
    EXPECT_TRUE(cards[3].description.contains(QStringLiteral("'llama3:8b'")));
    EXPECT_EQ(cards[1].description,
              QStringLiteral("Background virtualization hypervisors (Docker/Colima) are active and allocating system "
                             "registers. Suspend them to free up power."));
    EXPECT_EQ(cards[1].buttonTitle, QStringLiteral("Suspend Colima VM"));
    EXPECT_EQ(cards[1].icon, QStringLiteral("cpu.fill"));
    EXPECT_EQ(cards[1].color, AICoPilotView::CardColor::Blue);
}

TEST(AICoPilotView, CardButtonsActOnTheServices) {
    CoPilotRig r;
    r.cache.scanCaches();  // sample figures: 42.45 GB of derived data
    VectorDatabaseInfo db;
    db.name = QStringLiteral("qdrant");
    r.ai.setActiveVectorDBs({db, db});
    r.stats.setSocTemperature(81.9);
    auto page = r.page();
    EXPECT_EQ(titles(*page), QStringList({"Xcode Build Cache Bloated", "Active Container Hypervisors",
                                          "High Telemetry Temperature", "Local AI Weights Loaded"}));
    EXPECT_TRUE(page->card(QStringLiteral("Xcode Build Cache Bloated"))->description().contains("39.53 GB"));
    EXPECT_TRUE(page->card(QStringLiteral("High Telemetry Temperature"))->description().contains("at 81°C."));

    // Turbo on and off again, at once.
    click(page->card(QStringLiteral("High Telemetry Temperature"))->button());
    EXPECT_TRUE(r.stats.forceTurboCooling());
    CoPilotAlertCard* turbo = page->card(QStringLiteral("Turbo Cooling Activated"));
    ASSERT_NE(turbo, nullptr);
    EXPECT_EQ(turbo->buttonTitle(), QStringLiteral("Deactivate Turbo"));
    EXPECT_EQ(turbo->buttonColor(), kit::red());
    click(turbo->button());
    EXPECT_FALSE(r.stats.forceTurboCooling());
    EXPECT_NE(page->card(QStringLiteral("High Telemetry Temperature")), nullptr);

    // Containers: the list is emptied also in demo mode, and the card goes.
    click(page->card(QStringLiteral("Active Container Hypervisors"))->button());
    EXPECT_TRUE(r.ai.activeVectorDBs().isEmpty());
    EXPECT_EQ(page->card(QStringLiteral("Active Container Hypervisors")), nullptr);

    // Pruning (demo mode: the figure goes to 0), which the card then reports as the fixed figure.
    click(page->card(QStringLiteral("Xcode Build Cache Bloated"))->button());
    EXPECT_EQ(r.cache.derivedDataSize(), 0);
    EXPECT_TRUE(page->card(QStringLiteral("Xcode Build Cache Bloated"))->description().contains("4.82 GB"));
}

TEST(AICoPilotView, EjectUnloadsEveryListedModelInOrder) {
    CoPilotRig r;
    r.ai.setActiveModels({model("llama3:8b"), model("qwen2:7b"), model("phi3:mini")});
    auto page = r.page();
    EXPECT_TRUE(page->card(QStringLiteral("Local AI Weights Loaded"))->description().contains("'llama3:8b'"));
    QList<QStringList> seen;
    QObject::connect(&r.ai, &LocalAIService::activeModelsChanged, &r.ai, [&] {
        QStringList names;
        for (const auto& m : r.ai.activeModels()) names << m.name;
        seen << names;
    });
    click(page->card(QStringLiteral("Local AI Weights Loaded"))->button());
    ASSERT_TRUE(test::waitUntil([&] { return r.ai.activeModels().isEmpty(); }));
    EXPECT_EQ(seen, QList<QStringList>({{"qwen2:7b", "phi3:mini"}, {"phi3:mini"}, {}}));
    // Demo mode stays on: the card stays with the sample name.
    EXPECT_TRUE(page->card(QStringLiteral("Local AI Weights Loaded"))->description().contains("'deepseek-r1:7b'"));

    // Pressed with no model listed: the list is set empty and the server shown idle.
    r.ai.setStatus(OllamaStatus::Active);
    click(page->card(QStringLiteral("Local AI Weights Loaded"))->button());
    EXPECT_EQ(r.ai.status(), OllamaStatus::Idle);
    EXPECT_NE(page->card(QStringLiteral("Local AI Weights Loaded")), nullptr);

    // Demo off and nothing listed: no card.
    r.ai.setDemoMode(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->card(QStringLiteral("Local AI Weights Loaded")), nullptr);
}

TEST(AICoPilotView, ChatStartsWithTheGreetingAndShowsTextAsTyped) {
    CoPilotRig r;
    AIService::shared().setChatDelayMs(30);
    auto page = r.page();
    ASSERT_EQ(page->messages().size(), 1);
    EXPECT_EQ(page->messages()[0].role, QStringLiteral("ai"));
    EXPECT_EQ(page->messages()[0].text,
              QStringLiteral("Hello! I'm your AI System Co-Pilot. I'm actively auditing your macOS environment. You "
                             "can check the diagnostics above or ask custom hardware queries here!"));
    EXPECT_EQ(page->inputField()->placeholderText(),
              QStringLiteral("Query system logs, optimization tips, port checks..."));
    EXPECT_FALSE(page->typingRowShown());

    // Empty input: nothing happens.
    page->sendMessage();
    EXPECT_EQ(page->messages().size(), 1);

    // Markup typed by the user shows as typed.
    QTest::keyClicks(page->inputField(), QStringLiteral("<b>why</b> **hot**?"));
    QTest::keyClick(page->inputField(), Qt::Key_Return);
    EXPECT_EQ(page->inputField()->text(), QString());
    ASSERT_EQ(page->messages().size(), 2);
    EXPECT_EQ(page->messages()[1], (AICoPilotView::Message{"user", "<b>why</b> **hot**?"}));
    EXPECT_TRUE(page->isTyping());
    EXPECT_TRUE(page->typingRowShown());
    ASSERT_TRUE(test::waitUntil([&] { return page->messages().size() == 3; }));
    EXPECT_FALSE(page->isTyping());
    EXPECT_FALSE(page->typingRowShown());
    EXPECT_EQ(page->messages()[2].role, QStringLiteral("ai"));
    EXPECT_FALSE(page->messages()[2].text.isEmpty());
    const QStringList bubbles = page->bubbleTexts();
    ASSERT_EQ(bubbles.size(), 3);
    EXPECT_EQ(bubbles[1], QStringLiteral("<b>why</b> **hot**?"));
    EXPECT_EQ(bubbles[2], page->messages()[2].text);
    for (kit::Text* t : page->findChildren<kit::Text*>()) EXPECT_EQ(t->textFormat(), Qt::PlainText);

    // Spaces alone are sent (with the send button).
    page->inputField()->setText(QStringLiteral("   "));
    click(page->sendButton());
    ASSERT_GE(page->messages().size(), 4);
    EXPECT_EQ(page->messages()[3], (AICoPilotView::Message{"user", "   "}));
    EXPECT_TRUE(test::waitUntil([&] { return page->messages().size() == 5; }));
}

TEST(AICoPilotView, TwoQuickQuestionsGetBothAnswers) {
    CoPilotRig r;
    // Long enough that the second question is asked before the first answer
    // even on a busy machine.
    AIService::shared().setChatDelayMs(1000);
    auto page = r.page();
    page->inputField()->setText(QStringLiteral("battery?"));
    page->sendMessage();
    test::spinFor(50);
    page->inputField()->setText(QStringLiteral("memory?"));
    page->sendMessage();
    ASSERT_EQ(page->messages().size(), 3);  // both questions at once
    EXPECT_EQ(page->messages()[1].text, QStringLiteral("battery?"));
    EXPECT_EQ(page->messages()[2].text, QStringLiteral("memory?"));
    ASSERT_TRUE(test::waitUntil([&] { return page->messages().size() == 4; }));
    EXPECT_FALSE(page->typingRowShown());  // the first answer ends the typing row
    ASSERT_TRUE(test::waitUntil([&] { return page->messages().size() == 5; }));
    EXPECT_EQ(page->messages()[3].text,
              AIService::chatAnswer(QStringLiteral("battery?"), {r.stats.cpuUsage(), r.stats.memoryPressure(),
                                                                 r.stats.socTemperature(), r.stats.batteryPercentage()}));
    EXPECT_EQ(page->messages()[4].text,
              AIService::chatAnswer(QStringLiteral("memory?"), {r.stats.cpuUsage(), r.stats.memoryPressure(),
                                                                r.stats.socTemperature(), r.stats.batteryPercentage()}));
}

TEST(AICoPilotView, AnAnswerAfterThePageIsGoneIsDropped) {
    CoPilotRig r;
    AIService::shared().setChatDelayMs(50);
    auto page = r.page();
    page->inputField()->setText(QStringLiteral("thermal?"));
    page->sendMessage();
    page.reset();
    test::spinFor(150);  // the answer comes due with no page to take it
    page = r.page();
    EXPECT_EQ(page->messages().size(), 1);  // a new page starts with the greeting alone
}


// ---- on screen

TEST(AICoPilotView, AuditCardsStayAcrossRefreshesAndCardActions) {
    CoPilotRig r;
    r.cache.scanCaches();  // 42.45 GB of derived data: the build-cache card shows
    r.ai.setActiveVectorDBs(SampleData::vectorDatabases());
    r.ai.setActiveModels({model("llama3:8b"), model("qwen2:7b")});
    r.stats.setSocTemperature(70.5);
    AIService::shared().setChatDelayMs(30);
    ShownPage shown(r);
    AICoPilotView* page = shown.page.get();
    ASSERT_EQ(settledAuditProblem(page), "");
    EXPECT_EQ(area(page, "auditScroll")->height(), 280);  // four cards are taller than the cap

    // Refreshes with the same cards and with other cards, then the card actions.
    const std::function<void()> steps[] = {
        [&] { r.stats.setSocTemperature(71.5); },
        [&] { r.ai.setActiveModels({model("qwen2:7b")}); },
        [&] { r.ai.setActiveVectorDBs({}); },
        [&] { r.ai.setActiveVectorDBs(SampleData::vectorDatabases()); },
        [&] { clickCard(page, "High Telemetry Temperature"); },
        [&] { clickCard(page, "Turbo Cooling Activated"); },
        [&] { clickCard(page, "Active Container Hypervisors"); },
        [&] { clickCard(page, "Xcode Build Cache Bloated"); },
        [&] { clickCard(page, "Local AI Weights Loaded"); },
        [&] { r.ai.setDemoMode(false); },                    // the thermal card alone
        [&] { r.ai.setActiveModels({model("phi3:mini")}); },
    };
    int step = 0;
    for (const auto& change : steps) {
        SCOPED_TRACE(step++);
        change();
        EXPECT_EQ(settledAuditProblem(page), "");
        // Further passes of the event loop change nothing.
        settle();
        EXPECT_EQ(auditProblem(page), "");
    }
    EXPECT_EQ(titles(*page), QStringList({"Xcode Build Cache Bloated", "High Telemetry Temperature",
                                          "Local AI Weights Loaded"}));
    EXPECT_EQ(area(page, "auditScroll")->height(), 280);
    // Two cards fit under the cap: the area is exactly as tall as they are.
    r.ai.setActiveModels({});
    QScrollArea* audit = area(page, "auditScroll");
    test::waitUntil([&] { return auditProblem(page).empty() && audit->height() < 280; }, 3000);
    EXPECT_EQ(titles(*page), QStringList({"Xcode Build Cache Bloated", "High Telemetry Temperature"}));
    EXPECT_EQ(auditProblem(page), "");
    EXPECT_LT(audit->height(), 280);
    EXPECT_EQ(audit->height(), audit->widget()->height());
}

TEST(AICoPilotView, ChatShowsQuestionTypingRowAndAnswerScrolledToTheNewest) {
    CoPilotRig r;
    AIService::shared().setChatDelayMs(300);
    ShownPage shown(r);
    AICoPilotView* page = shown.page.get();
    QScrollArea* list = area(page, "messageScroll");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(messageRows(page).size(), 1);
    EXPECT_TRUE(wholeInView(list, messageRows(page).first()));  // the greeting

    const QStringList questions = {"Why is my Mac hot?", "battery?", "How much memory is in use?"};
    int expectedRows = 1;
    for (const QString& question : questions) {
        SCOPED_TRACE(question.toStdString());
        page->inputField()->setText(question);
        QTest::keyClick(page->inputField(), Qt::Key_Return);
        settle();
        // The question shows at once, with the typing row under it.
        QList<QWidget*> rows = messageRows(page);
        ASSERT_EQ(rows.size(), ++expectedRows);
        ASSERT_TRUE(page->isTyping());
        EXPECT_EQ(page->bubbleTexts().last(), question);
        EXPECT_TRUE(wholeInView(list, rows.last())) << "the question is not in sight";
        EXPECT_TRUE(wholeInView(list, typingRow(page))) << "the typing row is not in sight";
        EXPECT_GT(typingRow(page)->y(), rows.last()->y());

        ASSERT_TRUE(test::waitUntil([&] { return !page->isTyping(); }));
        settle();
        rows = messageRows(page);
        ASSERT_EQ(rows.size(), ++expectedRows);
        EXPECT_EQ(page->messages().last().role, QStringLiteral("ai"));
        EXPECT_TRUE(wholeInView(list, rows.last())) << "the answer is not in sight";
        EXPECT_FALSE(typingRow(page)->isVisible());
        EXPECT_GT(list->height(), 0);
        EXPECT_LE(list->height(), 120);
    }
    // Seven rows do not fit in 120: the list scrolls, and it shows its end.
    EXPECT_EQ(list->height(), 120);
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);

    // Scrolled back by the user, the list stays where the user put it when the layout settles again.
    list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    settle();
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
}

TEST(AICoPilotView, InTheDashboardThePageFitsTheWindowWithItsInputRowInSight) {
    // The dashboard at its default size, with the shared services polling
    // (demo mode, tools answered by the fake runner), through several cycles.
    auto runner = test::FakeCommandRunner::install();
    AIService::shared().setChatDelayMs(200);
    LocalAIService& ai = LocalAIService::shared();
    ai.setDemoMode(true);
    Settings::shared().setValue(SettingKeys::HasCompletedOnboardingTour, true);  // no tour over the page
    SettingsView shell(&ThemeManager::shared(), nullptr, QStringLiteral("AI Co-Pilot"));
    shell.setAttribute(Qt::WA_DontShowOnScreen);
    shell.resize(SettingsView::Width, SettingsView::Height);
    ASSERT_EQ(shell.size(), QSize(960, 700));
    shell.show();
    QSignalSpy cycles(&ai, &LocalAIService::cycleFinished);
    ASSERT_TRUE(test::waitUntil([&] { return cycles.count() >= 3; }, 10000));
    settle();
    QWidget* page = shell.currentPage();
    ASSERT_NE(qobject_cast<AICoPilotView*>(page), nullptr);
    auto* copilot = static_cast<AICoPilotView*>(page);
    QScrollArea* pageArea = nullptr;
    for (QWidget* w = page->parentWidget(); w && !pageArea; w = w->parentWidget()) pageArea = qobject_cast<QScrollArea*>(w);
    ASSERT_NE(pageArea, nullptr);
    QLineEdit* input = copilot->inputField();
    QScrollArea* list = area(page, "messageScroll");
    QScrollArea* audit = area(page, "auditScroll");
    ASSERT_EQ(messageRows(page).size(), 1);

    // As opened: the whole page is in the window, from its title to the input
    // row; the four demo cards scroll inside the audit block.
    const auto wholePageInSight = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(auditProblem(page), "");
        EXPECT_EQ(pageArea->verticalScrollBar()->value(), 0);
        EXPECT_TRUE(wholeInView(pageArea, page->findChild<QWidget*>(QStringLiteral("pageTitle"))));
        EXPECT_TRUE(wholeInView(pageArea, input));
        EXPECT_TRUE(wholeInView(pageArea, copilot->sendButton()));
        EXPECT_TRUE(wholeInView(pageArea, list));
        EXPECT_TRUE(wholeInView(list, messageRows(page).last()));
    };
    wholePageInSight("opened");
    EXPECT_GT(audit->verticalScrollBar()->maximum(), 0);
    EXPECT_GE(audit->height(), 150);
    test::saveSnapshot(&shell, QStringLiteral("copilot_in_dashboard"), shell.size());  // for looking at

    // Further cycles change nothing of that.
    int seen = cycles.count();
    ASSERT_TRUE(test::waitUntil([&] { return cycles.count() >= seen + 2; }, 10000));
    settle();
    wholePageInSight("after refreshes");

    // A question asked there shows at once and is answered in sight; the
    // message list grows and the audit block gives up the room.
    input->setText(QStringLiteral("thermal?"));
    QTest::keyClick(input, Qt::Key_Return);
    settle();
    ASSERT_EQ(messageRows(page).size(), 2);
    EXPECT_TRUE(wholeInView(list, messageRows(page).last()));
    ASSERT_TRUE(test::waitUntil([&] { return messageRows(page).size() == 3; }));
    settle();
    test::waitUntil([&] { return wholeInView(pageArea, input) && auditProblem(page).empty(); }, 3000);
    wholePageInSight("after a question");
    seen = cycles.count();
    ASSERT_TRUE(test::waitUntil([&] { return cycles.count() >= seen + 2; }, 10000));
    settle();
    wholePageInSight("after a question and refreshes");

    // In a taller window the audit block takes its full 280 again.
    shell.resize(960, 900);
    test::waitUntil([&] { return audit->height() == 280; }, 3000);
    EXPECT_EQ(audit->height(), 280);
    EXPECT_EQ(auditProblem(page), "");
    EXPECT_TRUE(wholeInView(pageArea, input));
}

// ---- colours under each theme

TEST(AICoPilotView, ButtonLabelsReadOnTheirFillsUnderEveryTheme) {
    const QColor white(255, 255, 255), black(0, 0, 0);
    const struct {
        AppTheme::Kind theme;
        const char* name;
        QColor send;       // the send button's symbol on the accent
        QColor pruneCard;  // "Prune Build Cache" on the accent at 80 %
        QColor turboCard;  // "Prime Turbo Fans" on yellow at 80 %
        QColor ejectCard;  // "Eject AI Model" on pink at 80 %
    } rows[] = {
        {AppTheme::Standard, "Standard", white, white, black, white},
        {AppTheme::Cyberpunk, "Cyberpunk", black, black, black, white},
        {AppTheme::Nordic, "Nordic", black, black, black, white},
        {AppTheme::Ink, "Ink", black, black, black, white},
        {AppTheme::Light, "Light", white, white, black, black},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ThemeManager::shared().setCurrentTheme(row.theme);
        CoPilotRig r;
        ShownPage shown(r);
        settle();
        AICoPilotView& page = *shown.page;
        EXPECT_EQ(page.sendButton()->textColor(), row.send);
        ASSERT_NE(page.card(QStringLiteral("Xcode Build Cache Bloated")), nullptr);
        EXPECT_EQ(page.card(QStringLiteral("Xcode Build Cache Bloated"))->button()->textColor(), row.pruneCard);
        ASSERT_NE(page.card(QStringLiteral("High Telemetry Temperature")), nullptr);
        EXPECT_EQ(page.card(QStringLiteral("High Telemetry Temperature"))->button()->textColor(), row.turboCard);
        ASSERT_NE(page.card(QStringLiteral("Local AI Weights Loaded")), nullptr);
        EXPECT_EQ(page.card(QStringLiteral("Local AI Weights Loaded"))->button()->textColor(), row.ejectCard);
        test::saveSnapshot(&shown.host, QStringLiteral("copilot_%1").arg(QLatin1String(row.name)), QSize(670, 900),
                           AppTheme(row.theme).contentBackground());
    }
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
}

TEST(AICoPilotView, TextsFollowTheLightSchemeAndBackAfterAThemeChange) {
    ThemeManager::shared().setCurrentTheme(AppTheme::Light);
    CoPilotRig r;
    ShownPage shown(r);
    AICoPilotView& page = *shown.page;
    settle();
    settle();
    auto* title = page.findChild<kit::Text*>(QStringLiteral("pageTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("AI Co-Pilot & Diagnostics"));
    EXPECT_EQ(title->color(), QColor(0, 0, 0, 217));
    CoPilotAlertCard* card = page.card(QStringLiteral("Xcode Build Cache Bloated"));
    ASSERT_NE(card, nullptr);
    const QList<kit::Text*> texts = card->findChildren<kit::Text*>();
    QMap<QString, QColor> colours;
    for (kit::Text* t : texts) colours[t->text()] = t->color();
    EXPECT_EQ(colours.value(QStringLiteral("Xcode Build Cache Bloated")), QColor(0, 0, 0, 217));
    EXPECT_EQ(colours.value(card->description()), QColor(0, 0, 0, 128));
    // The greeting's bubble text is dark on the light page too.
    auto* bubble = area(&page, "messageScroll")->widget()->findChild<kit::RoundedRect*>(QStringLiteral("bubble"));
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->findChild<kit::Text*>()->color(), QColor(0, 0, 0));

    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
    settle();
    EXPECT_EQ(title->color(), QColor(255, 255, 255, 217));
    card = page.card(QStringLiteral("Xcode Build Cache Bloated"));
    ASSERT_NE(card, nullptr);
    for (kit::Text* t : card->findChildren<kit::Text*>())
        if (t->text() == QStringLiteral("Xcode Build Cache Bloated")) {
            EXPECT_EQ(t->color(), QColor(255, 255, 255, 217));
        }
}

// "Prune Build Cache" (the accent) and "Suspend Colima VM" (blue) sit on one
// blue under Light and under Standard, and their labels are drawn in one
// readable colour, read back from the page.
TEST(AICoPilotView, ButtonsOnTheSameBlueHaveTheSameLabelColour) {
    for (AppTheme::Kind kind : {AppTheme::Light, AppTheme::Standard}) {
        SCOPED_TRACE(AppTheme(kind).rawValue().toStdString());
        ThemeManager::shared().setCurrentTheme(kind);
        CoPilotRig r;
        VectorDatabaseInfo db;
        db.name = QStringLiteral("qdrant");
        r.ai.setActiveVectorDBs({db});
        ShownPage shown(r);
        settle();
        CoPilotAlertCard* prune = shown.page->card(QStringLiteral("Xcode Build Cache Bloated"));
        CoPilotAlertCard* suspend = shown.page->card(QStringLiteral("Active Container Hypervisors"));
        ASSERT_NE(prune, nullptr);
        ASSERT_NE(suspend, nullptr);
        EXPECT_EQ(prune->buttonTitle(), QStringLiteral("Prune Build Cache"));
        EXPECT_EQ(suspend->buttonTitle(), QStringLiteral("Suspend Colima VM"));
        const QImage picture = test::renderOver(&shown.host, AppTheme(kind).contentBackground());
        const test::Ink a = test::inkIn(picture, test::rectIn(&shown.host, prune->button()));
        const test::Ink b = test::inkIn(picture, test::rectIn(&shown.host, suspend->button()));
        EXPECT_EQ(a.background, b.background) << a.background.name().toStdString() << " vs " << b.background.name().toStdString();
        EXPECT_EQ(a.colour, b.colour) << a.colour.name().toStdString() << " vs " << b.colour.name().toStdString();
        EXPECT_GE(a.contrast, 3.0);
        EXPECT_GE(b.contrast, 3.0);
    }
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
}
