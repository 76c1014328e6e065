/*
 * Builds the GPU card: a label with the core count and a 40 × 40 CircularProgressView whose ring
 * shows the load. On every followed signal, evaluate reads the core count and the usage percentage
 * from the stats provider and hands the usage to setProgress as a fraction. The gauge keeps the
 * last progress and touches the ring only when that value changes.
 */
#include "ui/ai/GraphicsCoresCard.h"

#include <cmath>

#include "services/SystemStatsProvider.h"
#include "services/ThemeManager.h"
#include "ui/ai/ai_parts.h"

namespace vigil {

using namespace kit;

CircularProgressView::CircularProgressView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* l = vstack(0);
    setLayout(l);
    m_ring = new RingView(40, 4);
    m_ring->setRoundCaps(true);
    // The ring draws the figure itself, so a frame of its animation repaints
    // the ring alone.
    m_ring->setCenterLines({{percentText(0), systemFont(10, QFont::Bold, FontDesign::Monospaced), primaryLabel()}});
    m_ring->setEaseAnimation(0.5);
    l->addWidget(m_ring, 0, Qt::AlignCenter);
}

QString CircularProgressView::percentText(double progress) {
    return wholeNumberText(progress * 100.0) + QStringLiteral("%");
}

void CircularProgressView::setProgress(double progress) {
    if (progress == m_progress) return;
    m_progress = progress;
    // The text is built from the raw progress while the arc takes the clamped one. Progress 1.5
    // draws a full circle, yet its text is built from 150; an infinite or NaN progress draws no
    // arc.
    m_ring->setCenterLineText(0, percentText(progress));
    // The arc never runs past a full circle nor below none, whatever the
    // figure; a change eases over half a second.
    m_ring->setFraction(std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0);
}

void CircularProgressView::setColor(const QColor& color) {
    // The track is the same colour at 15 % opacity, so the full-strength arc stands out against
    // it.
    m_ring->setTrackColor(withOpacity(color, 0.15));
    m_ring->setArcColor(color);
}

void CircularProgressView::setTextColor(const QColor& color) { m_ring->setCenterLineColor(0, color); }

GraphicsCoresCard::GraphicsCoresCard(SystemStatsProvider* stats, ThemeManager* theme, QWidget* parent)
    : Card(withOpacity(white(), 0.04), 12, insetsAll(12), 10, parent), m_stats(stats), m_theme(theme) {
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("graphicsCoresCard"));
    m_title = aiSectionTitle(QStringLiteral("GRAPHICS CORES (GPU)"));
    stack()->addWidget(m_title);
    auto* row = hstack();
    auto* texts = vstack();
    m_cores = roleText(QString(), systemFont(14, QFont::DemiBold), LabelRole::Primary);
    m_caption = roleText(QStringLiteral("Metal Hardware Acceleration"), systemFont(8), LabelRole::Secondary);
    texts->addWidget(m_cores);
    texts->addWidget(m_caption);
    row->addLayout(texts);
    row->addStretch(1);
    m_gauge = new CircularProgressView;
    m_gauge->setFixedSize(40, 40);
    row->addWidget(m_gauge, 0, Qt::AlignVCenter);
    stack()->addLayout(row);

    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    m_refresh->follow(stats, &SystemStatsProvider::gpuUsageChanged);
    m_refresh->follow(stats, &SystemStatsProvider::gpuCoreCountChanged);
    m_refresh->follow(theme, &ThemeManager::currentThemeChanged);
    refresh();
}

void GraphicsCoresCard::refresh() { m_refresh->now(); }

void GraphicsCoresCard::evaluate() {
    // Usage arrives as a percentage and is divided by 100, so 73.6 becomes progress 0.736. Without
    // a stats provider the card shows "0 Cores" and an empty ring.
    m_cores->setText(coresText(m_stats ? m_stats->gpuCoreCount() : 0));
    m_gauge->setColor(aiAccent(m_theme));
    // The centre text takes the page scheme's primary label colour, not the accent used for the
    // ring.
    m_gauge->setTextColor(primaryLabel(aiScheme(AIHost::Page, m_theme)));
    m_gauge->setProgress(m_stats ? m_stats->gpuUsage() / 100.0 : 0.0);
}

}  // namespace vigil
