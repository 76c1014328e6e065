#pragma once
// The Neural Engine card: power draw, load figure, a load bar and a halo
// behind a processor symbol that grows and brightens while the engine is busy.
// Shown by the AI tab's Telemetry sub-tab and the AI Hardware page alike.
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include "ui/kit/kit.h"

class QTimer;

namespace vigil {

class SystemStatsProvider;
class ThemeManager;

// The load bar: a track and a gradient fill from the accent to pink.
class NeuralEngineLoadBar : public QWidget {
    Q_OBJECT
public:
    explicit NeuralEngineLoadBar(QWidget* parent = nullptr);
    // The fill's width for a bar of width w at a load in percent: within 0…w,
    // 0 for a load that is not a finite number.
    static double fillWidth(double w, double usage);
    void setUsage(double usage);
    double usage() const { return m_usage; }
    void setAccent(const QColor& accent);
    QColor accent() const { return m_accent; }
    double currentFillWidth() const { return fillWidth(width(), m_usage); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_usage = 0;
    QColor m_accent;
};

class NeuralEngineCard : public kit::Card {
    Q_OBJECT
public:
    NeuralEngineCard(SystemStatsProvider* stats, ThemeManager* theme, QWidget* parent = nullptr);

    // Pure rules.
    static QString powerText(double watts) { return kit::format("%.1f W", watts); }
    static QString loadText(double usage) { return kit::format("%.1f%%", usage); }
    // The halo is large and bright strictly above 1 % load.
    static bool isBusy(double usage) { return usage > 1.0; }
    static double haloScale(double usage) { return isBusy(usage) ? 1.2 : 1.0; }
    static double haloOpacity(double usage) { return isBusy(usage) ? 0.2 : 0.05; }
    // The halo's look at a point of its pulse (0 = resting, 1 = busy look).
    static double haloScaleAt(double phase) { return 1.0 + 0.2 * phase; }
    static double haloOpacityAt(double phase) { return 0.05 + 0.15 * phase; }
    // The pulse's phase t seconds after it started: an ease-in-out second
    // up, a second back, repeated.
    static double pulsePhase(double seconds);

    void refresh();

    kit::Text* title() const { return m_title; }
    kit::Text* powerLabel() const { return m_power; }
    kit::Text* loadCaption() const { return m_loadCaption; }
    kit::Text* loadLabel() const { return m_load; }
    NeuralEngineLoadBar* loadBar() const { return m_bar; }
    kit::SymbolView* haloSymbol() const { return m_symbol; }
    // The halo as drawn now.
    double displayedHaloScale() const;
    double displayedHaloOpacity() const;
    bool isHaloAnimating() const;
    QRect haloRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void evaluate();
    void updatePulse();
    double currentPhase() const;

    QPointer<SystemStatsProvider> m_stats;
    QPointer<ThemeManager> m_theme;
    kit::CoalescedRefresh* m_refresh;
    kit::Text* m_title;
    kit::Text* m_power;
    kit::Text* m_loadCaption;
    kit::Text* m_load;
    NeuralEngineLoadBar* m_bar;
    QWidget* m_haloSlot;
    kit::SymbolView* m_symbol;
    QColor m_accent;
    bool m_busy = false;
    QTimer* m_pulse;
    QElapsedTimer m_pulseClock;
};

}  // namespace vigil
