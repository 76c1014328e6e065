#pragma once
// The status-bar label: a processor-load ring with the load and the SoC
// temperature, a processor sparkline and the battery. It follows the
// telemetry it reads and can be rendered to an image for a tray icon.
#include <QImage>
#include <QPointer>
#include <QWidget>

#include "ui/kit/kit.h"

namespace vigil {

class SystemStatsProvider;
class SparklineView;

class MenuBarView : public QWidget {
    Q_OBJECT
public:
    // Null services leave the view empty and still.
    MenuBarView(SystemStatsProvider* stats, QWidget* parent = nullptr);
    explicit MenuBarView(SystemStatsProvider& stats, QWidget* parent = nullptr)
        : MenuBarView(&stats, parent) {}

    // The size of the view that hosts the label in the status item.
    static constexpr QSize kHostSize{70, 22};

    // The label at its full width and the host's height, rendered to a
    // transparent image (for a tray icon).
    QImage renderImage(qreal devicePixelRatio = 1.0);

    // Re-reads the telemetry now. Changes of a value shown schedule this once
    // per pass of the event loop; contentChanged() follows each evaluation.
    void refresh();

    // Pure rules, testable without a screen.
    static bool loadIsHigh(double cpuUsage) { return cpuUsage > 80; }
    static bool temperatureIsHigh(double socTemperature) { return socTemperature > 80; }
    static QString loadText(double cpuUsage);
    static QString temperatureText(double socTemperature);
    static QString batteryText(int percentage);
    static QString batterySymbol(bool charging) { return charging ? QStringLiteral("bolt.fill") : QStringLiteral("battery.100"); }

    // Which of the optional items fit a row `available` pixels wide (the
    // view's maximum width less its side insets), given each item's width.
    // Items are dropped whole, least important first: the battery text, then
    // the battery symbol, then the sparkline; the ring and the figures always
    // stay. Row items are 8 apart, the battery symbol and text 2.
    struct Fit {
        bool sparkline = true;
        bool batterySymbol = true;
        bool batteryText = true;
        bool operator==(const Fit&) const = default;
    };
    static Fit fitItems(int available, int ring, int figures, int sparkline, int symbol, int batteryText);

    // Children, for tests.
    kit::RingView* loadRing() const { return m_ring; }
    kit::Text* loadLabel() const { return m_load; }
    kit::Text* temperatureLabel() const { return m_temp; }
    SparklineView* sparkline() const { return m_sparkline; }
    kit::SymbolView* batterySymbolView() const { return m_batterySymbol; }
    kit::Text* batteryLabel() const { return m_battery; }
    int refreshCount() const { return m_refresh->count(); }

signals:
    // The label was evaluated again (redraw a tray image from renderImage()).
    void contentChanged();

private:
    QPointer<SystemStatsProvider> m_stats;
    kit::RingView* m_ring;
    kit::Text* m_load;
    kit::Text* m_temp;
    SparklineView* m_sparkline;
    kit::SymbolView* m_batterySymbol;
    kit::Text* m_battery;
    kit::CoalescedRefresh* m_refresh;
    void evaluate();
    // Hides what does not fit the view's maximum width (never a cut glyph).
    void fitToWidth();

protected:
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace vigil
