#pragma once
// The dashboard's Power page: the low-power switch (written to the telemetry,
// followed by one immediate sample), the battery and power cards, the
// efficiency line, the three heaviest battery drains and the tips.
#include <QPointer>
#include <QWidget>

#include "ui/kit/kit.h"

namespace vigil {

class DashboardContext;
class SystemStatsProvider;
class ProcessMonitor;
class ActionTipsView;
namespace MonitorParts {
class SwitchCard;
}

class PowerPage : public QWidget {
    Q_OBJECT
public:
    explicit PowerPage(DashboardContext& ctx, QWidget* parent = nullptr);

    void refresh();
    int refreshCount() const { return m_refresh->count(); }

    MonitorParts::SwitchCard* switchCard() const { return m_switch; }
    kit::Text* chargeText() const { return m_charge; }
    kit::Text* chargingText() const { return m_charging; }
    kit::Text* powerText() const { return m_power; }
    kit::Text* efficiencyText() const { return m_efficiency; }
    // Each shame row's name and figure labels, top to bottom.
    QList<QPair<kit::Text*, kit::Text*>> shameRows() const;
    ActionTipsView* tips() const { return m_tips; }

private:
    void evaluate();

    QPointer<SystemStatsProvider> m_stats;
    QPointer<ProcessMonitor> m_monitor;
    kit::CoalescedRefresh* m_refresh;
    MonitorParts::SwitchCard* m_switch;
    kit::Text* m_charge;
    kit::Text* m_charging;
    kit::Text* m_power;
    kit::Text* m_efficiency;
    kit::KeyedRows* m_shame;
    ActionTipsView* m_tips;
};

}  // namespace vigil
