#pragma once
// The dashboard's Fans page (also "Fans & Cooling"): the fan figure with a
// turning fan symbol and the active curve, the forced-cooling switch
// (written to the telemetry, followed by one immediate sample) and the tips.
#include <QPointer>
#include <QWidget>

#include "ui/kit/kit.h"

class QTimer;

namespace vigil {

class DashboardContext;
class SystemStatsProvider;
class ActionTipsView;
namespace MonitorParts {
class SwitchCard;
}

// The 50-point fan symbol: blue and turning while spinning, secondary and
// at rest otherwise. The turn speed is chosen when spinning starts. It turns
// on the shared frame driver (25 steps a second), only while it is on screen,
// painting opaquely over an image of the card beneath it.
class FanSymbol : public kit::OpaqueLayer {
    Q_OBJECT
public:
    explicit FanSymbol(QWidget* parent = nullptr);
    void setSpinning(bool spinning, double secondsPerTurn);
    bool isSpinning() const { return m_spinning; }
    // Duration of one turn of the running animation, in ms (0 at rest).
    int turnMs() const;
    double angle() const { return m_angle; }
    QColor color() const;
    QSize sizeHint() const override;

    bool isTurning() const { return m_frames->isActive(); }

protected:
    void paintLayer(QPainter& painter) override;

private:
    void step(qint64 nowMs);

    bool m_spinning = false;
    int m_turnMs = 0;
    double m_angle = 0;
    qint64 m_startMs = 0;
    kit::FrameClient* m_frames;
};

class FansPage : public QWidget {
    Q_OBJECT
public:
    explicit FansPage(DashboardContext& ctx, QWidget* parent = nullptr);

    void refresh();
    int refreshCount() const { return m_refresh->count(); }

    FanSymbol* fanSymbol() const { return m_fan; }
    kit::Text* speedText() const { return m_speed; }
    kit::Text* curveText() const { return m_curve; }
    MonitorParts::SwitchCard* switchCard() const { return m_switch; }
    ActionTipsView* tips() const { return m_tips; }

private:
    void evaluate();

    QPointer<SystemStatsProvider> m_stats;
    kit::CoalescedRefresh* m_refresh;
    FanSymbol* m_fan;
    kit::Text* m_speed;
    kit::Text* m_curve;
    MonitorParts::SwitchCard* m_switch;
    ActionTipsView* m_tips;
};

}  // namespace vigil
