/*
 * Builds the Fans dashboard page: a card with a turning fan symbol, the fan speed and the active
 * curve name, a forced-cooling switch card, and a tips box. `evaluate` reads the fan RPMs and the
 * forced-cooling flag from the stats provider and pushes them into those widgets. A coalesced
 * refresh reruns it whenever either value changes. `FanSymbol` animates itself: a frame client
 * calls `step` with the current time, and `step` derives the angle from the time elapsed since
 * spinning began. Flipping the switch does not touch the page directly. It writes the flag to the
 * provider and asks for an immediate sample, and the resulting change signals come back through
 * the refresh.
 */
#include "ui/dashboard/FansPage.h"

#include <QPainter>

#include "services/SystemStatsProvider.h"
#include "services/ThemeManager.h"
#include "ui/dashboard/DashboardCards.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/dashboard_pages.h"
#include "ui/dashboard/monitor_page_parts.h"
#include "ui/dashboard/monitor_rules.h"

namespace vigil {

using namespace kit;
using MonitorParts::text;

namespace {

// Built once, on the first call, and returned by reference from then on, so every call shares the
// same list.
const QStringList& fanTips() {
    static const QStringList tips = {
        QStringLiteral("🌬️ Preemptive Cooling: Toggle Turbofan Override to spool fans to 100% (6,800+ RPM) before "
                       "compiling or starting local AI model training."),
        QStringLiteral("🟢 Curve Auto-Restore: Turn off the override to immediately restore macOS dynamic "
                       "system-managed automatic curves."),
    };
    return tips;
}

// Passed both to `symbolBoxSize` in `sizeHint` and to `paintSymbol`, so the widget's box and the
// drawn glyph stay the same size.
constexpr int kFanPoints = 50;

}  // namespace

// ---- FanSymbol

FanSymbol::FanSymbol(QWidget* parent) : OpaqueLayer(parent) {
    // A fixed policy keeps the widget at exactly the square from `sizeHint`, so layouts never
    // stretch the symbol.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // `step` receives the frame time on each frame. Frames arrive only while `setWanted(true)` is
    // in force, which `setSpinning` controls.
    m_frames = new FrameClient(this, [this](qint64 now) { step(now); });
}

QSize FanSymbol::sizeHint() const {
    const int s = symbolBoxSize(kFanPoints);
    return {s, s};
}

void FanSymbol::setSpinning(bool spinning, double secondsPerTurn) {
    // The turn follows changes of spinning only; its speed is the one chosen
    // at that moment.
    if (spinning == m_spinning) return;
    m_spinning = spinning;
    // Resetting here makes a stopped symbol rest at 0° and makes a new turn start at 0°, in step
    // with `m_startMs`.
    m_angle = 0;
    if (spinning) {
        // For example, 1.5 s gives 1500 ms. Anything under 1 ms truncates to 0, which leaves
        // frames unwanted and the symbol still.
        m_turnMs = int(secondsPerTurn * 1000);
        m_startMs = FrameDriver::shared().now();
    } else {
        m_turnMs = 0;
    }
    // Frames are requested only when there is something to turn, so a resting symbol gets no
    // callbacks.
    m_frames->setWanted(spinning && m_turnMs > 0);
    updateLayer();
}

void FanSymbol::step(qint64 nowMs) {
    if (!m_spinning || m_turnMs <= 0) return;
    // The angle is taken from elapsed time, not by adding a step per frame, so dropped frames do
    // not slow the turn. Example: `m_turnMs` 2000 and 2500 ms elapsed gives 500 % 2000 = 500, so
    // 90°. A clock reading before `m_startMs` clamps to 0°.
    m_angle = double(std::max<qint64>(0, nowMs - m_startMs) % m_turnMs) * 360.0 / m_turnMs;
    updateLayer();
}

int FanSymbol::turnMs() const { return m_turnMs; }

QColor FanSymbol::color() const { return m_spinning ? blue() : secondaryLabel(colorScheme(this)); }

void FanSymbol::paintLayer(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = QRectF(rect());
    // Moving the origin to the centre, rotating, then moving back spins the blades in place
    // instead of around the top-left corner.
    p.translate(r.center());
    p.rotate(m_angle);
    p.translate(-r.center());
    paintSymbol(p, r, QStringLiteral("fanblades.fill"), color(), kFanPoints);
}

// ---- FansPage

FansPage::FansPage(DashboardContext& ctx, QWidget* parent) : QWidget(parent), m_stats(ctx.statsProvider) {
    setObjectName(QStringLiteral("fansPage"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* page = vstack(20, insetsAll(kDefaultPadding));
    setLayout(page);

    page->addWidget(text(QStringLiteral("Thermal Management & Fan Controller"), TextStyle::Title, MonitorParts::Role::White, true));

    auto* fanCard = new Card(MonitorParts::cardFill(), 16, insetsAll(25), 20);
    m_fan = new FanSymbol;
    fanCard->stack()->addWidget(m_fan, 0, Qt::AlignHCenter);
    m_speed = text(QString(), TextStyle::Title2, MonitorParts::Role::White, true);
    fanCard->stack()->addWidget(m_speed, 0, Qt::AlignHCenter);
    auto* curveRow = hstack();
    curveRow->addStretch(1);
    curveRow->addWidget(text(QStringLiteral("Active Curve:"), TextStyle::Body, MonitorParts::Role::Primary), 0, Qt::AlignVCenter);
    m_curve = text(QString(), TextStyle::Body, green(), true);
    curveRow->addWidget(m_curve, 0, Qt::AlignVCenter);
    curveRow->addStretch(1);
    fanCard->stack()->addLayout(curveRow);
    page->addWidget(fanCard);

    m_switch = new MonitorParts::SwitchCard(
        QStringLiteral("wind"), orange(), QStringLiteral("Manual Turbofan Override Mode"),
        QStringLiteral("Immediately spool up your MacBook cooling fans to maximum (100% capacity). Highly recommended "
                       "before compiling large codebases or spinning up intensive neural engine local AI training."),
        new MonitorParts::Banner(QStringLiteral("snowflake"),
                                 QStringLiteral("Preemptive cooling active. Thermal throttling suppressed by up to 15°C!"),
                                 cyan()));
    page->addWidget(m_switch);
    // The handler only writes the flag and triggers a sample. The switch, speed and curve update
    // later, through `forceTurboCoolingChanged` and `fanRPMsChanged` into `evaluate`.
    connect(m_switch, &MonitorParts::SwitchCard::toggledByUser, this, [this](bool on) {
        // `m_stats` is a `QPointer`, so a destroyed provider reads as null and the toggle then
        // does nothing.
        if (!m_stats) return;
        m_stats->setForceTurboCooling(on);
        m_stats->updateStats();
    });

    m_tips = MonitorParts::tipsBox(QStringLiteral("Active Thermal Optimization Tips"), fanTips());
    page->addWidget(m_tips);
    page->addStretch(1);

    MonitorParts::followScheme(this, ctx.themeManager ? ctx.themeManager : &ThemeManager::shared());
    // Both signals feed one refresh object, so a sample that changes RPMs and the flag together
    // still runs `evaluate` through one path.
    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    m_refresh->follow(m_stats.data(), &SystemStatsProvider::fanRPMsChanged);
    m_refresh->follow(m_stats.data(), &SystemStatsProvider::forceTurboCoolingChanged);
    // Fills the widgets once at construction, before any signal has fired.
    refresh();
}

void FansPage::refresh() { m_refresh->now(); }

void FansPage::evaluate() {
    // With no provider the page shows 0 RPM: the fan rests and the speed text is whatever
    // `fanSpeedText` gives for 0.
    const double rpm = m_stats ? MonitorRules::fanSpeed(m_stats->fanRPMs()) : 0.0;
    const bool turbo = m_stats && m_stats->forceTurboCooling();
    // The turn duration is worked out on every evaluation, but `setSpinning` uses it only on the
    // step from rest to spinning.
    m_fan->setSpinning(rpm > 0, MonitorRules::turnSeconds(turbo));
    const QString speed = MonitorRules::fanSpeedText(rpm);
    // Compared first so that an unchanged sample does not reset the text.
    if (m_speed->text() != speed) m_speed->setText(speed);
    const QString curve = MonitorRules::curveName(turbo);
    // The colour is updated together with the text because both follow `turbo`: orange for forced
    // cooling, green otherwise.
    if (m_curve->text() != curve) {
        m_curve->setText(curve);
        m_curve->setColor(turbo ? orange() : green());
    }
    // The switch mirrors the provider's flag, so a change made outside this page also shows here.
    m_switch->setOn(turbo);
}

QWidget* makeFansPage(DashboardContext& ctx) { return new FansPage(ctx); }

}  // namespace vigil
