#pragma once
// The Neural Engine card: power draw, load figure, a load bar and a halo
// behind a processor symbol that grows and brightens while the engine is busy.
// Shown by the AI tab's Telemetry sub-tab and the AI Hardware page alike.
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "ui/kit/frames.h"
#include "ui/kit/kit.h"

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

// The halo: a circle in the accent behind the processor symbol, small and
// faint at rest, swelling to the busy look and back (an ease-in-out second
// each way) while the engine is busy, and easing back to rest over a second
// when the load drops. It paints opaquely over an image of the card beneath
// it, so a frame of the swell repaints the halo alone.
class NeuralEngineHalo : public kit::OpaqueLayer {
    Q_OBJECT
public:
    static constexpr int kDiameter = 38;
    // The square the halo takes: room for the circle at its largest (1.2 ×)
    // and a pixel of antialiasing, about the centre of its 38 pt frame.
    static constexpr int kReach = 24;

    explicit NeuralEngineHalo(QWidget* parent = nullptr);

    // Busy: the swell runs; no longer busy: the halo eases back to rest.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    void setAccent(const QColor& accent);
    QColor color() const { return m_accent; }
    QString symbolName() const { return QStringLiteral("cpu.fill"); }
    // Places the halo over its 38 pt frame (in the parent's coordinates).
    void placeOver(const QRect& frame);

    // The look on the frame driver's clock (0 = resting, 1 = busy look).
    double phaseAt(qint64 nowMs) const;
    double displayedPhase() const;
    // Frames are running (busy or settling, and on screen).
    bool isAnimating() const { return m_frames->isActive(); }

protected:
    void paintLayer(QPainter& painter) override;

private:
    void frame(qint64 nowMs);

    kit::FrameClient* m_frames;
    QColor m_accent;
    QHash<int, QPixmap> m_discs;  // the disc by radius in quarter pixels
    QPixmap m_symbol;
    bool m_busy = false;
    qint64 m_pulseStartMs = 0;
    bool m_settling = false;
    qint64 m_settleStartMs = 0;
    double m_settleFrom = 0;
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
    // The ease-in-out curve of one second (0…1 → 0…1), and its inverse.
    static double easeInOut(double progress);
    static double easeInOutInverse(double value);

    void refresh();

    kit::Text* title() const { return m_title; }
    kit::Text* powerLabel() const { return m_power; }
    kit::Text* loadCaption() const { return m_loadCaption; }
    kit::Text* loadLabel() const { return m_load; }
    NeuralEngineLoadBar* loadBar() const { return m_bar; }
    NeuralEngineHalo* halo() const { return m_halo; }
    // The halo as drawn now.
    double displayedHaloScale() const;
    double displayedHaloOpacity() const;
    bool isHaloAnimating() const { return m_halo->isAnimating(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void evaluate();

    QPointer<SystemStatsProvider> m_stats;
    QPointer<ThemeManager> m_theme;
    kit::CoalescedRefresh* m_refresh;
    kit::Text* m_title;
    kit::Text* m_power;
    kit::Text* m_loadCaption;
    kit::Text* m_load;
    NeuralEngineLoadBar* m_bar;
    QWidget* m_haloSlot;
    NeuralEngineHalo* m_halo;
    QColor m_accent;
};

}  // namespace vigil
