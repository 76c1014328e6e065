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
    l->addWidget(m_ring, 0, Qt::AlignCenter);
    m_text = roleText(percentText(0), systemFont(10, QFont::Bold, FontDesign::Monospaced), LabelRole::Primary);
    m_ring->centerStack()->addWidget(m_text, 0, Qt::AlignCenter);
    m_anim = new QVariantAnimation(this);
    m_anim->setDuration(500);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    m_anim->setEasingCurve(curve);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { m_ring->setFraction(v.toDouble()); });
}

QString CircularProgressView::percentText(double progress) {
    return wholeNumberText(progress * 100.0) + QStringLiteral("%");
}

void CircularProgressView::setProgress(double progress) {
    if (progress == m_progress) return;
    const double from = m_ring->fraction();
    m_progress = progress;
    m_text->setText(percentText(progress));
    // The arc never runs past a full circle nor below none, whatever the figure.
    const double to = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    m_anim->stop();
    if (!isVisible() || !std::isfinite(from)) {
        m_ring->setFraction(to);
        return;
    }
    m_anim->setStartValue(std::clamp(from, 0.0, 1.0));
    m_anim->setEndValue(to);
    m_anim->start();
}

void CircularProgressView::setColor(const QColor& color) {
    m_ring->setTrackColor(withOpacity(color, 0.15));
    m_ring->setArcColor(color);
}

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
    m_cores->setText(coresText(m_stats ? m_stats->gpuCoreCount() : 0));
    m_gauge->setColor(aiAccent(m_theme));
    m_gauge->setProgress(m_stats ? m_stats->gpuUsage() / 100.0 : 0.0);
}

}  // namespace vigil
