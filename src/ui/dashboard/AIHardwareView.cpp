/*
 * Builds the "AI Hardware" page as a scrolling column: a header with an "Active" badge, then the
 * Neural Engine card, the unified-memory card and the graphics-cores card, each given the same
 * stats provider and theme. The cards are built once here and handle their own contents. evaluate
 * only recolours the header symbol, the badge and the page's labels; m_refresh runs it once at
 * construction and again after each theme change.
 */
#include "ui/dashboard/AIHardwareView.h"

#include "services/SystemStatsProvider.h"
#include "services/ThemeManager.h"
#include "ui/ai/GraphicsCoresCard.h"
#include "ui/ai/NeuralEngineCard.h"
#include "ui/ai/UnifiedMemoryBlock.h"
#include "ui/ai/ai_parts.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/dashboard_pages.h"

namespace vigil {

using namespace kit;

AIHardwareView::AIHardwareView(SystemStatsProvider* stats, ThemeManager* theme, QWidget* parent)
    : QWidget(parent), m_theme(theme) {
    setObjectName(QStringLiteral("aiHardwarePage"));
    m_scroll = aiPageScroll(this);
    QVBoxLayout* col = m_scroll->stack();
    QHBoxLayout* header =
        aiPageHeader(col, &m_symbol, &m_title, QStringLiteral("cpu.fill"), QStringLiteral("AI HARDWARE & NEURAL ENGINE"));
    // The badge starts blue with a 15% fill; evaluate repaints it in the accent right away, and
    // again on each theme change.
    m_badge = new Pill(QStringLiteral("Active"), systemFont(8, QFont::Bold), blue(), withOpacity(blue(), 0.15),
                       QMargins(6, 2, 6, 2), 4);
    header->addWidget(m_badge, 0, Qt::AlignVCenter);

    m_ane = new NeuralEngineCard(stats, theme);
    // The two outer cards sit in boxes with 10 points on each side, while the memory block is
    // added bare.
    auto* aneBox = hstack(0, insets(0, 10, 0, 10));
    aneBox->addWidget(m_ane);
    col->addLayout(aneBox);

    m_memory = new UnifiedMemoryBlock(AIHost::Page, stats, theme);
    col->addWidget(m_memory);

    m_gpu = new GraphicsCoresCard(stats, theme);
    auto* gpuBox = hstack(0, insets(0, 10, 0, 10));
    gpuBox->addWidget(m_gpu);
    col->addLayout(gpuBox);
    col->addStretch(1);

    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    m_refresh->follow(theme, &ThemeManager::currentThemeChanged);
    // Running evaluate at once means the page is themed before its first show, without waiting for
    // a theme signal.
    m_refresh->now();
}

void AIHardwareView::evaluate() {
    const QColor accent = aiAccent(m_theme);
    m_symbol->setColor(accent);
    m_badge->setColors(accent, withOpacity(accent, 0.15));
    applyLabelScheme(this, aiScheme(AIHost::Page, m_theme));
}

QWidget* makeAIHardwarePage(DashboardContext& ctx) {
    // A context without a theme manager falls back to the shared one; the stats provider is passed
    // on as it is.
    return new AIHardwareView(ctx.statsProvider, ctx.themeManager ? ctx.themeManager : &ThemeManager::shared());
}

}  // namespace vigil
