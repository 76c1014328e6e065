#pragma once
// The per-core ring graph: four efficiency and seven performance rings whose
// fills are drawn at random on every evaluation, and one legend line per
// processor cluster with the cluster's load.
#include <QList>
#include <QPointer>
#include <QWidget>

#include "ui/kit/kit.h"

namespace vigil {

class SystemStatsProvider;

class CoreUsageGraphView : public QWidget {
    Q_OBJECT
public:
    // Null services leave the view empty and still.
    CoreUsageGraphView(SystemStatsProvider* stats, QWidget* parent = nullptr);
    explicit CoreUsageGraphView(SystemStatsProvider& stats, QWidget* parent = nullptr)
        : CoreUsageGraphView(&stats, parent) {}

    static constexpr int kEfficiencyRings = 4;
    static constexpr int kPerformanceRings = 7;

    void refresh();
    int refreshCount() const { return m_refresh->count(); }

    // The eleven rings, efficiency first.
    const QList<kit::RingView*>& rings() const { return m_rings; }
    kit::Text* efficiencyValue() const { return m_eValue; }
    kit::Text* performanceValue() const { return m_pValue; }
    kit::Dot* efficiencyDot() const { return m_eDot; }
    kit::Dot* performanceDot() const { return m_pDot; }

    // Takes the label colours of the colour scheme the view now sits in.
    void applyScheme();

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void evaluate();

    QPointer<SystemStatsProvider> m_stats;
    kit::CoalescedRefresh* m_refresh;
    QList<kit::RingView*> m_rings;
    kit::Dot* m_eDot;
    kit::Dot* m_pDot;
    kit::Text* m_eValue;
    kit::Text* m_pValue;
    QList<kit::Text*> m_labels;
};

}  // namespace vigil
