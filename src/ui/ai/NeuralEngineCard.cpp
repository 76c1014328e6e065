#include "ui/ai/NeuralEngineCard.h"

#include <QEasingCurve>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>
#include <cmath>

#include "services/SystemStatsProvider.h"
#include "services/ThemeManager.h"
#include "ui/ai/ai_parts.h"

namespace vigil {

using namespace kit;

namespace {
constexpr int kHaloDiameter = 38;
// The pulse redraws a small region; 25 frames a second keep a one-second
// swell smooth without drawing more often than the eye needs.
constexpr int kPulseFrameMs = 40;
}  // namespace

// --------------------------------------------------------------- load bar

NeuralEngineLoadBar::NeuralEngineLoadBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double NeuralEngineLoadBar::fillWidth(double w, double usage) {
    if (!std::isfinite(usage) || !std::isfinite(w) || w <= 0) return 0;
    return std::max(0.0, std::min(w * usage / 100.0, w));
}

void NeuralEngineLoadBar::setUsage(double usage) {
    if (usage == m_usage) return;
    m_usage = usage;
    update();
}

void NeuralEngineLoadBar::setAccent(const QColor& accent) {
    if (accent == m_accent) return;
    m_accent = accent;
    update();
}

void NeuralEngineLoadBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double h = height();
    p.fillPath(continuousRoundedRect(QRectF(0, 0, width(), h), 3), withOpacity(m_accent, 0.15));
    const double fw = fillWidth(width(), m_usage);
    if (fw <= 0) return;
    // A soft glow in the accent around the fill, then the fill itself.
    for (int i = 3; i >= 1; --i) {
        const QRectF glow(-i * 0.5, -i * 0.5, fw + i, h + i);
        p.fillPath(continuousRoundedRect(glow, 3 + i * 0.5), withOpacity(m_accent, 0.5 / (2 * i + 2)));
    }
    QLinearGradient g(0, 0, fw, 0);
    g.setColorAt(0, m_accent);
    g.setColorAt(1, pink());
    p.fillPath(continuousRoundedRect(QRectF(0, 0, fw, h), 3), g);
}

// ------------------------------------------------------------------- card

NeuralEngineCard::NeuralEngineCard(SystemStatsProvider* stats, ThemeManager* theme, QWidget* parent)
    : Card(withOpacity(white(), 0.04), 12, insetsAll(12), 10, parent), m_stats(stats), m_theme(theme) {
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("neuralEngineCard"));

    auto* top = hstack();
    auto* figures = vstack(2);
    m_title = roleText(QStringLiteral("APPLE NEURAL ENGINE"), systemFont(9, QFont::Bold), LabelRole::Secondary);
    m_power = new Text(QString(), systemFont(22, QFont::DemiBold, FontDesign::Rounded), blue());
    figures->addWidget(m_title);
    figures->addWidget(m_power);
    top->addLayout(figures);
    top->addStretch(1);
    // The halo's circle is drawn by the card (it may grow past its 38 pt
    // frame); the slot holds the symbol.
    m_haloSlot = new QWidget;
    m_haloSlot->setAttribute(Qt::WA_TranslucentBackground);
    m_haloSlot->setFixedSize(kHaloDiameter, kHaloDiameter);
    auto* slotStack = hstack(0);
    m_haloSlot->setLayout(slotStack);
    m_symbol = new SymbolView(QStringLiteral("cpu.fill"), 16, blue());
    slotStack->addWidget(m_symbol, 0, Qt::AlignCenter);
    top->addWidget(m_haloSlot, 0, Qt::AlignVCenter);
    stack()->addLayout(top);

    auto* loadBlock = vstack(4);
    auto* loadRow = hstack();
    m_loadCaption = roleText(QStringLiteral("ANE Compute Core Load"), systemFont(10), LabelRole::Secondary);
    m_load = roleText(QString(), systemFont(10, QFont::Bold, FontDesign::Monospaced), LabelRole::Primary);
    loadRow->addWidget(m_loadCaption);
    loadRow->addStretch(1);
    loadRow->addWidget(m_load);
    loadBlock->addLayout(loadRow);
    m_bar = new NeuralEngineLoadBar;
    loadBlock->addWidget(m_bar);
    stack()->addLayout(loadBlock);

    m_pulse = new QTimer(this);
    m_pulse->setInterval(kPulseFrameMs);
    connect(m_pulse, &QTimer::timeout, this, [this] {
        // Nothing to draw while the card is scrolled out of sight.
        if (!m_haloSlot->visibleRegion().isEmpty()) update(haloRect());
    });

    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    m_refresh->follow(stats, &SystemStatsProvider::aneUsageChanged);
    m_refresh->follow(stats, &SystemStatsProvider::anePowerDrawChanged);
    m_refresh->follow(theme, &ThemeManager::currentThemeChanged);
    refresh();
}

double NeuralEngineCard::pulsePhase(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return 0;
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    const double leg = std::fmod(seconds, 2.0);
    return leg <= 1.0 ? curve.valueForProgress(leg) : curve.valueForProgress(2.0 - leg);
}

void NeuralEngineCard::refresh() { m_refresh->now(); }

void NeuralEngineCard::evaluate() {
    m_accent = aiAccent(m_theme);
    const double usage = m_stats ? m_stats->aneUsage() : 0;
    const double power = m_stats ? m_stats->anePowerDraw() : 0;
    m_power->setText(powerText(power));
    m_power->setColor(m_accent);
    m_symbol->setColor(m_accent);
    m_load->setText(loadText(usage));
    m_bar->setUsage(usage);
    m_bar->setAccent(m_accent);
    setStroke(withOpacity(m_accent, 0.15), 1);
    const bool busy = isBusy(usage);
    if (busy != m_busy) {
        m_busy = busy;
        m_pulseClock.start();
    }
    updatePulse();
    update(haloRect());
}

void NeuralEngineCard::updatePulse() {
    const bool run = m_busy && isVisible();
    if (run && !m_pulse->isActive()) {
        if (!m_pulseClock.isValid()) m_pulseClock.start();
        m_pulse->start();
    } else if (!run && m_pulse->isActive()) {
        m_pulse->stop();
    }
}

bool NeuralEngineCard::isHaloAnimating() const { return m_pulse->isActive(); }

double NeuralEngineCard::currentPhase() const {
    if (!m_busy) return 0;
    return m_pulseClock.isValid() ? pulsePhase(m_pulseClock.elapsed() / 1000.0) : 1.0;
}

double NeuralEngineCard::displayedHaloScale() const { return haloScaleAt(currentPhase()); }
double NeuralEngineCard::displayedHaloOpacity() const { return haloOpacityAt(currentPhase()); }

QRect NeuralEngineCard::haloRect() const {
    // Room for the circle at its largest, plus a pixel of antialiasing.
    const QPoint c = m_haloSlot->geometry().center();
    const int r = int(std::ceil(kHaloDiameter * 1.2 / 2)) + 1;
    return QRect(c.x() - r, c.y() - r, 2 * r + 1, 2 * r + 1);
}

void NeuralEngineCard::paintEvent(QPaintEvent* event) {
    Card::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double phase = currentPhase();
    const double r = kHaloDiameter / 2.0 * haloScaleAt(phase);
    const QPointF c = QRectF(m_haloSlot->geometry()).center();
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(m_accent, haloOpacityAt(phase)));
    p.drawEllipse(c, r, r);
}

void NeuralEngineCard::showEvent(QShowEvent* event) {
    Card::showEvent(event);
    updatePulse();
}

void NeuralEngineCard::hideEvent(QHideEvent* event) {
    Card::hideEvent(event);
    m_pulse->stop();
}

}  // namespace vigil
