// The loaded-model list, the AI/ML process list and the suspended-process
// notice, in the AI tab's form and the AI Models page's form.
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "ui/ProcessRow.h"
#include "ui/ai/LoadedModelList.h"
#include "ui/ai/MLProcessList.h"
#include "ui/ai/SuspendedProcessNotice.h"
#include "ui/ai_fixtures.h"

using namespace vigil;
using namespace vigil::kit;
using vigil::test::AIRig;
using namespace vigil::test;
using vigil::test::model;


// Formatting rules only, no widgets. Sizes divide by 1073741824 bytes per GB and keep one decimal,
// so 4724464640 / 1073741824 = 4.4 and 107374182 bytes rounds to 0.1. The format string is
// upper-cased, and a zero count still reads "0 Loaded".
TEST(LoadedModelList, SizesFormatsAndHostRules) {
    struct Size {
        qint64 bytes;
        const char* text;
    };
    for (const Size& s : {Size{1073741824LL, "1.0 GB"}, Size{107374182LL, "0.1 GB"}, Size{4724464640LL, "4.4 GB"},
                          Size{0, "0.0 GB"}})
        EXPECT_EQ(LoadedModelList::sizeText(s.bytes), QString::fromUtf8(s.text));
    EXPECT_EQ(LoadedModelList::formatText(QStringLiteral("gguf")), QStringLiteral("GGUF"));
    EXPECT_EQ(LoadedModelList::countText(2), QStringLiteral("2 Loaded"));
    EXPECT_EQ(LoadedModelList::countText(0), QStringLiteral("0 Loaded"));
    // The count always shows on the Page host. On the Tab host it shows only while the service
    // reports Active; Idle and Offline hide it.
    EXPECT_TRUE(LoadedModelList::showsCount(AIHost::Page, OllamaStatus::Idle));
    EXPECT_TRUE(LoadedModelList::showsCount(AIHost::Page, OllamaStatus::Offline));
    EXPECT_TRUE(LoadedModelList::showsCount(AIHost::Tab, OllamaStatus::Active));
    EXPECT_FALSE(LoadedModelList::showsCount(AIHost::Tab, OllamaStatus::Idle));
    EXPECT_FALSE(LoadedModelList::showsCount(AIHost::Tab, OllamaStatus::Offline));
}

TEST(LoadedModelList, RowsShowTheModelsAndTheEmptyBoxDiffersByHost) {
    AIRig rig;
    rig.ai.setStatus(OllamaStatus::Idle);
    rig.ai.setActiveModels({});
    // Both hosts read the same service, so each status or list change below must reach both
    // widgets.
    LoadedModelList tab(AIHost::Tab, &rig.ai, &ThemeManager::shared());
    LoadedModelList page(AIHost::Page, &rig.ai, &ThemeManager::shared());
    tab.setAttribute(Qt::WA_DontShowOnScreen);
    page.setAttribute(Qt::WA_DontShowOnScreen);
    tab.show();
    page.show();
    settle();
    EXPECT_EQ(tab.title()->text(), QStringLiteral("ACTIVE LOADED MODELS"));
    // This follows showsCount: the tab hides its count while Idle, but the page shows "0 Loaded"
    // even with no models.
    EXPECT_FALSE(tab.countLabel()->isVisible());
    EXPECT_TRUE(page.countLabel()->isVisible());
    EXPECT_EQ(page.countLabel()->text(), QStringLiteral("0 Loaded"));
    EXPECT_TRUE(tab.emptyBox()->isVisible());
    EXPECT_EQ(tab.emptyLabel()->text(), QStringLiteral("No loaded models in unified memory"));
    EXPECT_EQ(page.emptyLabel()->text(), QStringLiteral("No active models loaded in memory"));

    // Switching to Active with the two sample models is what makes the tab's count appear, drawn
    // in the Standard theme accent.
    rig.ai.setStatus(OllamaStatus::Active);
    rig.ai.setActiveModels(LocalAIService::sampleModels());
    settle();
    EXPECT_TRUE(tab.countLabel()->isVisible());
    EXPECT_EQ(tab.countLabel()->text(), QStringLiteral("2 Loaded"));
    EXPECT_EQ(tab.countLabel()->color(), kStandardAccent);
    EXPECT_FALSE(tab.emptyBox()->isVisible());
    // Rows are keyed, and rowAt(i) follows the order of the service's list, which puts
    // deepseek-coder first.
    ASSERT_EQ(tab.rows()->keys().size(), 2);
    LoadedModelRow* first = tab.rowAt(0);
    EXPECT_EQ(first->nameLabel()->text(), QStringLiteral("deepseek-coder:6.7b"));
    EXPECT_EQ(first->parameterBadge()->label()->text(), QStringLiteral("6.7B"));
    EXPECT_EQ(first->formatLabel()->text(), QStringLiteral("GGUF"));
    EXPECT_EQ(first->quantizationLabel()->text(), QStringLiteral("Q4_K_M"));
    EXPECT_EQ(first->sizeLabel()->text(), QStringLiteral("4.4 GB"));
    EXPECT_EQ(tab.rowAt(1)->nameLabel()->text(), QStringLiteral("llama3:8b"));
    EXPECT_EQ(tab.rowAt(1)->sizeLabel()->text(), QStringLiteral("4.3 GB"));
    EXPECT_EQ(first->ejectButton()->symbolName(), QStringLiteral("eject.fill"));
    EXPECT_EQ(first->ejectButton()->size(), QSize(22, 22));
    EXPECT_EQ(helpText(first->ejectButton()),
              QStringLiteral("Safely eject and clear AI model weights from memory instantly"));
    // The page's eject button carries a different help text from the tab's for the same action.
    EXPECT_EQ(helpText(page.rowAt(0)->ejectButton()), QStringLiteral("Eject model context and clear GPU memory instantly"));

    // The service assigns the list on every cycle: the same models keep their rows.
    rig.ai.setActiveModels(LocalAIService::sampleModels());
    settle();
    // This compares pointers, not contents, so a list that rebuilt its rows on reassignment would
    // fail here.
    EXPECT_EQ(tab.rowAt(0), first);
    // Quantization is shown as it stands; the name is plain text.
    rig.ai.setActiveModels({model(QStringLiteral("<b>x</b>"), 1073741824LL, QStringLiteral("8B"), QStringLiteral("q8_0"))});
    settle();
    EXPECT_EQ(tab.rowAt(0)->quantizationLabel()->text(), QStringLiteral("q8_0"));
    EXPECT_EQ(tab.rowAt(0)->nameLabel()->textFormat(), Qt::PlainText);
}

// In demo mode an eject only edits the service's in-memory list. Clicking row 1 drops llama3:8b
// and leaves deepseek-coder at index 0.
TEST(LoadedModelList, EjectCallsTheServiceWithTheRowsName) {
    AIRig rig;
    rig.ai.setDemoMode(true);
    rig.ai.setActiveModels(LocalAIService::sampleModels());
    LoadedModelList list(AIHost::Tab, &rig.ai, &ThemeManager::shared());
    settle();
    ASSERT_EQ(list.rows()->keys().size(), 2);
    list.rowAt(1)->ejectButton()->click();
    settle();
    ASSERT_EQ(rig.ai.activeModels().size(), 1);
    EXPECT_EQ(rig.ai.activeModels()[0].name, QStringLiteral("deepseek-coder:6.7b"));
    list.rowAt(0)->ejectButton()->click();
    settle();
    EXPECT_TRUE(rig.ai.activeModels().isEmpty());
    // The empty box returns once the last model is gone. isVisibleTo is used because this list was
    // never shown.
    EXPECT_TRUE(list.emptyBox()->isVisibleTo(&list));
    // Sample rows outlive demo mode for one cycle; ejecting one then sends nothing.
    rig.ai.setDemoMode(false);
    rig.ai.setActiveModels(LocalAIService::sampleModels());
    settle();
    list.rowAt(0)->ejectButton()->click();
    settle();
    // The ejected row still leaves the list (2 → 1), while the recording runner saw no command at
    // all.
    ASSERT_EQ(rig.ai.activeModels().size(), 1);
    EXPECT_EQ(rig.runner->callCount(), 0);
}

// Name and path are tested separately. "torchrun" passes only through its miniconda3 path, and
// "trainer" through PyTorch. "python" in a path (uvicorn) or "ollama" in a directory name (node)
// is not enough. Matching ignores case, and empty strings fail.
TEST(MLProcessList, FilterLooksAtNameAndPathSeparately) {
    struct Case {
        const char* name;
        const char* path;
        bool passes;
    };
    const Case cases[] = {
        {"Python", "/usr/bin/Python", true},
        {"PYTHON3.11", "/x/PYTHON3.11", true},
        {"llama-server", "/opt/llama-server", true},
        {"ollama", "/usr/local/bin/ollama", true},
        {"conda", "/opt/conda", true},
        {"torchrun", "/home/u/miniconda3/bin/torchrun", true},
        {"trainer", "/srv/PyTorch/bin/trainer", true},
        {"uvicorn", "/home/u/python/bin/uvicorn", false},
        {"node", "/usr/bin/ollama-node/node", false},
        {"bash", "/bin/bash", false},
        {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MLProcessList::isMLProcess(QString::fromUtf8(c.name), QString::fromUtf8(c.path)), c.passes) << c.name;
    // CPU text always keeps one decimal, so 0 becomes "0.0% CPU".
    EXPECT_EQ(MLProcessList::cpuText(12.3), QStringLiteral("12.3% CPU"));
    EXPECT_EQ(MLProcessList::cpuText(0), QStringLiteral("0.0% CPU"));
}

TEST(MLProcessList, PlaceholderDiffersByHostAndRowsFreezeThroughTheMonitor) {
    AIRig rig;
    rig.monitorRig.publish({{501, 80.0, "/usr/bin/bash"}, {502, 12.3, "/opt/llama.cpp/llama-server"}});
    MLProcessList tab(AIHost::Tab, &rig.monitor(), &ThemeManager::shared());
    MLProcessList page(AIHost::Page, &rig.monitor(), &ThemeManager::shared());
    // The table now holds only bash, which fails the filter, so after settling both lists are
    // expected to show their placeholders.
    rig.monitorRig.publish({{501, 80.0, "/usr/bin/bash"}});
    settle();
    EXPECT_EQ(tab.title()->text(), QStringLiteral("ACTIVE AI / ML PROCESSES"));
    ASSERT_TRUE(tab.placeholder()->isVisibleTo(&tab));
    // The tab's placeholder is a fixed example row in the accent colour with no freeze button. The
    // page's placeholder instead says nothing was found, drawn in secondaryLabel.
    EXPECT_EQ(tab.placeholder()->name(), QStringLiteral("python3 (miniconda-pytorch)"));
    EXPECT_EQ(tab.placeholder()->value(), QStringLiteral("22% GPU"));
    EXPECT_EQ(tab.placeholder()->symbolView()->symbolName(), QStringLiteral("shippingbox.fill"));
    EXPECT_EQ(tab.placeholder()->symbolView()->color(), kStandardAccent);
    EXPECT_FALSE(tab.placeholder()->hasFreezeButton());
    EXPECT_EQ(page.placeholder()->name(), QStringLiteral("No running AI/ML backends detected"));
    EXPECT_EQ(page.placeholder()->value(), QStringLiteral("0.0% CPU"));
    EXPECT_EQ(page.placeholder()->symbolView()->color(), secondaryLabel());
    // Both placeholders are dimmed through a QGraphicsOpacityEffect set to 0.7.
    for (MLProcessList* l : {&tab, &page}) {
        auto* dim = qobject_cast<QGraphicsOpacityEffect*>(l->placeholder()->graphicsEffect());
        ASSERT_NE(dim, nullptr);
        EXPECT_DOUBLE_EQ(dim->opacity(), 0.7);
    }

    rig.monitorRig.publish({{501, 80.0, "/usr/bin/bash"}, {502, 12.3, "/opt/llama.cpp/llama-server"},
                            {503, 4.0, "/home/u/miniconda3/bin/torchrun"}});
    settle();
    EXPECT_FALSE(tab.placeholder()->isVisibleTo(&tab));
    // Keys are pids in published order, and pid 501 (bash) is filtered out.
    ASSERT_EQ(tab.rows()->keys(), QList<qint64>({502, 503}));
    ProcessRow* row = tab.rowAt(0);
    EXPECT_EQ(row->name(), QStringLiteral("llama-server"));
    EXPECT_EQ(row->value(), QStringLiteral("12.3% CPU"));
    EXPECT_EQ(row->symbolView()->symbolName(), QStringLiteral("cpu.fill"));
    EXPECT_TRUE(row->hasFreezeButton());

    // The freeze button asks the monitor, with the row's own pid.
    row->freezeButton()->click();
    // The monitor rig records each pid it was asked to stop.
    EXPECT_EQ(rig.monitorRig.stopped, QList<qint32>({502}));
    // Republishing the table lets the existing row pick up its suspended state from the monitor.
    rig.monitorRig.publish({{502, 12.3, "/opt/llama.cpp/llama-server"}, {503, 4.0, "/home/u/miniconda3/bin/torchrun"}});
    settle();
    EXPECT_EQ(tab.rowAt(0), row);  // the same row, updated in place
    EXPECT_TRUE(row->isSuspended());
    // A suspended row shows FROZEN in place of its CPU figure.
    EXPECT_EQ(row->valueLabel()->text(), QStringLiteral("FROZEN"));
    // A second click on a suspended row asks the monitor to continue rather than stop.
    row->freezeButton()->click();
    EXPECT_EQ(rig.monitorRig.continued, QList<qint32>({502}));
    // The monitor refuses its own pid; the button still calls it.
    rig.monitorRig.publish({{4242, 3.0, "/usr/bin/python3"}});
    settle();
    tab.rowAt(0)->freezeButton()->click();
    // The request for 4242 leaves stopped unchanged at {502}, so the rig records only requests the
    // monitor accepted.
    EXPECT_EQ(rig.monitorRig.stopped, QList<qint32>({502}));
}

// The notice watches the monitor directly. It is visible only while a frozen process also passes
// the AI/ML filter.
TEST(SuspendedProcessNotice, ShownOnlyWhileAFilteredProcessIsFrozen) {
    AIRig rig;
    // The margins passed here reach the notice's layout unchanged, while the notice embedded in
    // the list uses its own (0, 0, 0, 4).
    SuspendedProcessNotice notice(&rig.monitor(), QMargins(10, 0, 10, 0));
    notice.setAttribute(Qt::WA_DontShowOnScreen);
    notice.show();
    MLProcessList tab(AIHost::Tab, &rig.monitor(), &ThemeManager::shared());
    rig.monitorRig.publish({{601, 5, "/usr/bin/python3"}, {602, 5, "/usr/bin/vim"}});
    settle();
    // The standalone notice was shown, so isVisible is meaningful for it. The list was never
    // shown, so its notice is checked with isVisibleTo.
    EXPECT_FALSE(notice.isVisible());
    EXPECT_FALSE(tab.notice()->isVisibleTo(&tab));

    // Each toggle is followed by republishing the same table before the notice is checked.
    rig.monitor().toggleSuspend(602);  // frozen, but not an AI/ML process
    rig.monitorRig.publish({{601, 5, "/usr/bin/python3"}, {602, 5, "/usr/bin/vim"}});
    settle();
    EXPECT_FALSE(notice.isVisible());

    rig.monitor().toggleSuspend(601);
    rig.monitorRig.publish({{601, 5, "/usr/bin/python3"}, {602, 5, "/usr/bin/vim"}});
    settle();
    // python3 passes the filter and is now frozen, so both notices appear.
    EXPECT_TRUE(notice.isVisible());
    EXPECT_TRUE(tab.notice()->isVisibleTo(&tab));
    EXPECT_EQ(notice.label()->text(),
              QStringLiteral("❄️ Suspended Processes: Paused helper processes are held in VRAM at 0% CPU. Click the "
                             "green play icon to resume them."));
    // Text and box share cyan at different opacities: 0.95 for the label and 0.08 for the fill.
    EXPECT_EQ(notice.label()->color(), withOpacity(cyan(), 0.95));
    EXPECT_EQ(notice.box()->fill(), withOpacity(cyan(), 0.08));
    EXPECT_EQ(notice.layout()->contentsMargins(), QMargins(10, 0, 10, 0));
    EXPECT_EQ(tab.notice()->layout()->contentsMargins(), QMargins(0, 0, 0, 4));

    // Resuming the only frozen AI/ML process hides the notice again. vim is still frozen, but that
    // alone does not keep it visible.
    rig.monitor().toggleSuspend(601);
    rig.monitorRig.publish({{601, 5, "/usr/bin/python3"}, {602, 5, "/usr/bin/vim"}});
    settle();
    EXPECT_FALSE(notice.isVisible());
}
