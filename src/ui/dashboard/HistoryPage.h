#pragma once
// The dashboard's History page: the newest history snapshot, the CSV export
// revealed in the file viewer, the co-pilot's health report block and the
// tips.
#include <QPointer>
#include <QWidget>
#include <optional>

#include "ui/kit/kit.h"

namespace vigil {

class DashboardContext;
class SystemStatsProvider;
class ProcessMonitor;
class ThemeManager;
class DesktopServices;
class ActionTipsView;

// The health-report block: a button, then a spinner while the co-pilot
// writes, then the report (which stays until the page is left). The figures
// are read at the press; the answer is dropped if the block is gone.
class AIHealthReportView : public kit::RoundedRect {
    Q_OBJECT
public:
    AIHealthReportView(SystemStatsProvider* stats, ThemeManager* theme, QWidget* parent = nullptr);

    // The button's action.
    void generate();

    bool isGenerating() const { return m_generating; }
    std::optional<QString> report() const { return m_report; }
    kit::FilledButton* button() const { return m_button; }
    QWidget* progress() const { return m_progress; }
    kit::Spinner* spinner() const { return m_spinner; }
    kit::Text* progressLabel() const { return m_progressLabel; }
    kit::Text* reportText() const { return m_reportText; }

private:
    void apply();
    void applyTheme();

    QPointer<SystemStatsProvider> m_stats;
    QPointer<ThemeManager> m_theme;
    bool m_generating = false;
    std::optional<QString> m_report;
    kit::FilledButton* m_button;
    QWidget* m_progress;
    kit::Spinner* m_spinner;
    kit::Text* m_progressLabel;
    kit::Text* m_reportText;
};

class HistoryPage : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPage(DashboardContext& ctx, QWidget* parent = nullptr);

    // The export button's action: writes the CSV and reveals it; nothing
    // further when writing failed.
    void exportReport();

    void refresh();
    int refreshCount() const { return m_refresh->count(); }

    QWidget* snapshotRow() const { return m_snapshotRow; }
    bool isSnapshotShown() const { return !m_snapshotRow->isHidden(); }
    kit::Text* snapshotTime() const { return m_time; }
    kit::Text* snapshotLoad() const { return m_load; }
    kit::FilledButton* exportButton() const { return m_export; }
    AIHealthReportView* healthReport() const { return m_health; }
    ActionTipsView* tips() const { return m_tips; }

private:
    void evaluate();

    QPointer<SystemStatsProvider> m_stats;
    QPointer<ProcessMonitor> m_monitor;
    DesktopServices* m_desktop;
    kit::CoalescedRefresh* m_refresh;
    QWidget* m_snapshotRow;
    kit::Text* m_time;
    kit::Text* m_load;
    kit::FilledButton* m_export;
    AIHealthReportView* m_health;
    ActionTipsView* m_tips;
};

}  // namespace vigil
