#pragma once
// The dashboard's Memory page (also "VRAM Shield"): the memory split in three
// cards, the "Deep Memory Cleaner" with its "Purge RAM" flow, the pressure
// bar, swap (and two fixed advanced figures), five processes by pid with
// freeze buttons, and the tips. The purge flags live in the dashboard
// context, so a purge under way when the page is left still completes them.
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "ui/kit/kit.h"

namespace vigil {

class DashboardContext;
class SystemStatsProvider;
class ProcessMonitor;
class ThemeManager;
class MemoryCard;
class SensorRow;
class ProcessRow;
class ActionTipsView;
namespace MonitorParts {
class Banner;
}

// The purge: sets the busy flag, reads the used figure, awaits the
// provider's optimisation, books before minus after as the purged amount,
// shows the success line and hides it again lingerMs later. Every step
// writes only the context's flags; the continuations are parented to the
// context, so they outlive the page and end with the dashboard.
void startMemoryPurge(DashboardContext& ctx, int lingerMs = 5000);

// The cleaner's button: a gradient label with "Purge RAM", or a small
// spinner and "Optimizing..." while busy.
class PurgeButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PurgeButton(QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    void setAccent(const QColor& accent);
    QString labelText() const;
    // White, or black where white does not read on the accent.
    QColor labelColor() const;
    kit::Spinner* spinner() const { return m_spinner; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    static QFont labelFont();
    int labelLeft() const;
    void placeSpinner();

    bool m_busy = false;
    QColor m_accent;
    kit::Spinner* m_spinner;
};

// The 8-point pressure bar: a faint track and a fill from the leading edge.
class PressureBar : public QWidget {
    Q_OBJECT
public:
    explicit PressureBar(QWidget* parent = nullptr);
    void setPressure(double fraction, const QColor& fill);
    double fraction() const { return m_fraction; }
    QColor fillColor() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_fraction = 0;
    QColor m_fill;
};

class MemoryPage : public QWidget {
    Q_OBJECT
public:
    explicit MemoryPage(DashboardContext& ctx, QWidget* parent = nullptr);

    void setOwnPid(qint64 pid);
    void refresh();
    int figureRefreshCount() const { return m_figures->count(); }

    QList<MemoryCard*> memoryCards() const { return m_cards; }
    PurgeButton* purgeButton() const { return m_purge; }
    MonitorParts::Banner* successLine() const { return m_success; }
    bool isSuccessShown() const;
    PressureBar* pressureBar() const { return m_bar; }
    kit::Text* pressureText() const { return m_pressureText; }
    kit::Text* usageText() const { return m_usageText; }
    // The swap box rows shown (three in advanced mode).
    QList<SensorRow*> swapRows() const;
    QWidget* advancedDivider() const { return m_advancedDivider; }
    kit::KeyedRows* processRows() const { return m_rows; }
    ProcessRow* processRow(int index) const;
    ActionTipsView* tips() const { return m_tips; }

private:
    void evaluateFigures();
    void evaluateState();
    void evaluateProcesses();

    DashboardContext* m_ctx;
    QPointer<SystemStatsProvider> m_stats;
    QPointer<ProcessMonitor> m_monitor;
    QPointer<ThemeManager> m_theme;
    qint64 m_ownPid;
    kit::CoalescedRefresh* m_figures;
    kit::CoalescedRefresh* m_state;
    kit::CoalescedRefresh* m_processes;

    QList<MemoryCard*> m_cards;
    PurgeButton* m_purge;
    MonitorParts::Banner* m_success;
    PressureBar* m_bar;
    kit::Text* m_pressureText;
    kit::Text* m_usageText;
    SensorRow* m_swap;
    QWidget* m_advanced;
    QWidget* m_advancedDivider;
    SensorRow* m_kernel;
    SensorRow* m_pageOuts;
    kit::KeyedRows* m_rows;
    ActionTipsView* m_tips;
};

}  // namespace vigil
