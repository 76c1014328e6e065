/*
 * Draws the Neural Engine card: a load bar, power and load figures, and a halo that swells while
 * the engine is busy. The card reads usage and power from the stats provider, formats them and
 * pushes usage and accent into the bar and the halo. The halo is a separate layer parented to the
 * card and kept over an empty fixed-size slot in the card's row by an event filter, so it can grow
 * past the slot. Its look is a phase from 0 (rest) to 1 (busy), computed from the shared frame
 * driver's clock: a repeating ease-in-out pulse while busy, an eased one-second decay from the
 * phase it stood at after the load drops. Disc and symbol pixmaps are cached and dropped when the
 * accent changes.
 */
#include "ui/ai/NeuralEngineCard.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>

#include "services/SystemStatsProvider.h"
#include "services/ThemeManager.h"
#include "ui/ai/ai_parts.h"
#include "ui/kit/easing.h"

namespace vigil {

using namespace kit;

// --------------------------------------------------------------- load bar

NeuralEngineLoadBar::NeuralEngineLoadBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Clamped to 0…w: for w = 200, a load of 37.5 gives 75, 150 gives 200, -5 gives 0, and a NaN load
// or a zero-width bar gives 0.
double NeuralEngineLoadBar::fillWidth(double w, double usage) {
    if (!std::isfinite(usage) || !std::isfinite(w) || w <= 0) return 0;
    return std::max(0.0, std::min(w * usage / 100.0, w));
}

void NeuralEngineLoadBar::setUsage(double usage) {
    // Unchanged values skip the repaint, as evaluate calls this on every refresh.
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
    // The track is drawn even at zero load; only the fill and glow are skipped.
    p.fillPath(continuousRoundedRect(QRectF(0, 0, width(), h), 3), withOpacity(m_accent, 0.15));
    const double fw = fillWidth(width(), m_usage);
    if (fw <= 0) return;
    // A soft glow in the accent around the fill, then the fill itself.
    for (int i = 3; i >= 1; --i) {
        // Three passes grow the rect by 1.5, 1 and 0.5 pt each side at opacities 0.0625, 0.083 and
        // 0.125, faintest and widest first, so the glow brightens toward the fill.
        const QRectF glow(-i * 0.5, -i * 0.5, fw + i, h + i);
        p.fillPath(continuousRoundedRect(glow, 3 + i * 0.5), withOpacity(m_accent, 0.5 / (2 * i + 2)));
    }
    // The gradient spans the fill, not the bar, so pink always lands at the fill's right end.
    QLinearGradient g(0, 0, fw, 0);
    g.setColorAt(0, m_accent);
    g.setColorAt(1, pink());
    p.fillPath(continuousRoundedRect(QRectF(0, 0, fw, h), 3), g);
}

// ------------------------------------------------------------------- halo

NeuralEngineHalo::NeuralEngineHalo(QWidget* parent) : OpaqueLayer(parent), m_accent(blue()) {
    setObjectName(QStringLiteral("neuralEngineHalo"));
    // 2 × 24 + 1 = 49 pt square: the centre sits on pixel 24 with room for the largest circle and
    // its antialiased edge.
    setFixedSize(2 * kReach + 1, 2 * kReach + 1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The client calls frame with the driver's time on each tick while wanted.
    m_frames = new FrameClient(this, [this](qint64 now) { frame(now); });
}

void NeuralEngineHalo::placeOver(const QRect& frame) {
    // offset = 19 − 24 = −5, which puts the halo's centre at 24 onto the frame's centre at 19.
    const int offset = kDiameter / 2 - kReach;
    move(frame.topLeft() + QPoint(offset, offset));
}

double NeuralEngineHalo::phaseAt(qint64 nowMs) const {
    // Time since the pulse's start, clamped at zero and turned to seconds for pulsePhase.
    if (m_busy) return NeuralEngineCard::pulsePhase(std::max<qint64>(0, nowMs - m_pulseStartMs) / 1000.0);
    if (m_settling) {
        const double t = std::max<qint64>(0, nowMs - m_settleStartMs) / 1000.0;
        // At t = 0 this returns m_settleFrom, so the halo does not jump when the load drops; past
        // one second it is at rest.
        return t >= 1.0 ? 0.0 : m_settleFrom * (1.0 - NeuralEngineCard::easeInOut(t));
    }
    return 0.0;
}

double NeuralEngineHalo::displayedPhase() const { return phaseAt(FrameDriver::shared().now()); }

void NeuralEngineHalo::setBusy(bool busy) {
    if (busy == m_busy) return;
    const qint64 now = FrameDriver::shared().now();
    // Read before m_busy changes, so it is the phase the halo shows now under the old mode.
    const double phase = phaseAt(now);
    m_busy = busy;
    if (busy) {
        // The swell goes on from where the halo stands.
        m_settling = false;
        // Backdates the pulse start by the seconds the rising leg takes to reach the current
        // phase, so pulsePhase at now returns that phase; from rest the start is simply now.
        m_pulseStartMs = now - qint64(std::llround(NeuralEngineCard::easeInOutInverse(phase) * 1000.0));
    } else {
        // Back to rest over an ease-in-out second.
        m_settling = phase > 0;
        m_settleStartMs = now;
        m_settleFrom = phase;
    }
    // Frames run only while there is motion to show; at rest the layer is repainted only by calls
    // such as this one.
    m_frames->setWanted(m_busy || m_settling);
    updateLayer();
}

void NeuralEngineHalo::setAccent(const QColor& accent) {
    if (accent == m_accent) return;
    m_accent = accent;
    // Discs and symbol are drawn in the accent, so every cached pixmap is stale.
    m_discs.clear();
    m_symbol = QPixmap();
    updateLayer();
}

void NeuralEngineHalo::frame(qint64 nowMs) {
    // Ends the settle after 1000 ms and keeps frames only if busy again.
    if (m_settling && nowMs - m_settleStartMs >= 1000) {
        m_settling = false;
        m_frames->setWanted(m_busy);
    }
    updateLayer();
}

void NeuralEngineHalo::paintLayer(QPainter& p) {
    const double phase = displayedPhase();
    const double r = kDiameter / 2.0 * NeuralEngineCard::haloScaleAt(phase);
    // The disc and the symbol are drawn once and laid down each frame: an
    // antialiased circle drawn afresh costs far more than copying it, and
    // the symbol never changes. Discs are kept per quarter pixel of radius.
    const qreal ratio = devicePixelRatioF();
    // With the 19 pt half-diameter, the radius runs from 19 (scale 1.0, step 76) to 22.8 (scale
    // 1.2, step 91), so a fixed accent needs at most 16 discs.
    const int step = int(std::lround(r * 4));
    // operator[] inserts a null pixmap for a new step, which the next test fills.
    QPixmap& disc = m_discs[step];
    // A change of device pixel ratio, as on another screen, redraws the disc at the new
    // resolution.
    if (disc.isNull() || disc.devicePixelRatio() != ratio) {
        disc = QPixmap((QSizeF(size()) * ratio).toSize());
        disc.setDevicePixelRatio(ratio);
        disc.fill(Qt::transparent);
        QPainter dp(&disc);
        dp.setRenderHint(QPainter::Antialiasing, true);
        dp.setPen(Qt::NoPen);
        // The disc is drawn fully opaque; the phase's opacity is applied when it is laid down, so
        // one disc per radius serves every opacity.
        dp.setBrush(withOpacity(m_accent, 1.0));
        dp.drawEllipse(QPointF(kReach, kReach), step / 4.0, step / 4.0);
    }
    p.setOpacity(NeuralEngineCard::haloOpacityAt(phase));
    p.drawPixmap(0, 0, disc);
    p.setOpacity(1.0);
    // The symbol sits centred in the 38 pt frame.
    if (m_symbol.isNull() || m_symbol.devicePixelRatio() != ratio) m_symbol = symbolPixmap(symbolName(), 16, m_accent, ratio);
    // kReach − kDiameter / 2 (5) moves into the frame's coordinates; the second term centres the
    // 16 pt symbol's box in the 38 pt frame.
    const int inset = kReach - kDiameter / 2 + (kDiameter - symbolBoxSize(16)) / 2;
    p.drawPixmap(inset, inset, m_symbol);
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
    // The halo takes a 38 pt frame in the row and may grow past it: it is a
    // layer of the card placed over that frame.
    m_haloSlot = new QWidget;
    m_haloSlot->setAttribute(Qt::WA_TranslucentBackground);
    m_haloSlot->setFixedSize(NeuralEngineHalo::kDiameter, NeuralEngineHalo::kDiameter);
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

    // Parented to the card and in no layout, so it is not clipped to the row and placeOver
    // positions it.
    m_halo = new NeuralEngineHalo(this);
    // Moves and resizes of the slot reach eventFilter, which keeps the halo over it.
    m_haloSlot->installEventFilter(this);

    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    // Usage, power and theme changes all lead to the same evaluate.
    m_refresh->follow(stats, &SystemStatsProvider::aneUsageChanged);
    m_refresh->follow(stats, &SystemStatsProvider::anePowerDrawChanged);
    m_refresh->follow(theme, &ThemeManager::currentThemeChanged);
    refresh();
}

double NeuralEngineCard::easeInOut(double progress) { return kit::easeInOut(progress); }

// Bisects over 40 halvings, leaving an interval of about 1e-12; zero, negatives and NaN give 0,
// anything from 1 up gives 1.
double NeuralEngineCard::easeInOutInverse(double value) {
    if (!(value > 0)) return 0;
    if (value >= 1) return 1;
    double lo = 0, hi = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (easeInOut(mid) < value ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

double NeuralEngineCard::pulsePhase(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return 0;
    // A two-second cycle: at 1.5 s the leg is 1.5 and the phase is easeInOut(0.5), on the way
    // down; at 3.25 s the leg is 1.25 and the phase is easeInOut(0.75).
    const double leg = std::fmod(seconds, 2.0);
    return leg <= 1.0 ? easeInOut(leg) : easeInOut(2.0 - leg);
}

void NeuralEngineCard::refresh() { m_refresh->now(); }

void NeuralEngineCard::evaluate() {
    m_accent = aiAccent(m_theme);
    // A cleared stats pointer reads as zero load and power, showing "0.0 W", "0.0%" and a resting
    // halo.
    const double usage = m_stats ? m_stats->aneUsage() : 0;
    const double power = m_stats ? m_stats->anePowerDraw() : 0;
    m_power->setText(powerText(power));
    m_power->setColor(m_accent);
    m_load->setText(loadText(usage));
    m_bar->setUsage(usage);
    m_bar->setAccent(m_accent);
    // The card's outline follows the accent too.
    setStroke(withOpacity(m_accent, 0.15), 1);
    m_halo->setAccent(m_accent);
    // setBusy returns early when nothing changes, so repeated evaluations do not restart the
    // pulse.
    m_halo->setBusy(isBusy(usage));
}

double NeuralEngineCard::displayedHaloScale() const { return haloScaleAt(m_halo->displayedPhase()); }
double NeuralEngineCard::displayedHaloOpacity() const { return haloOpacityAt(m_halo->displayedPhase()); }

bool NeuralEngineCard::eventFilter(QObject* watched, QEvent* event) {
    // The slot's geometry is in its parent's coordinates, which placeOver takes as the halo's
    // parent's.
    if (watched == m_haloSlot && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        m_halo->placeOver(m_haloSlot->geometry());
    // The event is passed on, so the slot still moves and resizes as usual.
    return Card::eventFilter(watched, event);
}

}  // namespace vigil
