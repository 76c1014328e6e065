/*
 * Builds the status-bar label as one horizontal row: a processor-load ring, the load and SoC
 * temperature stacked in a column, a sparkline, and a battery symbol with its percentage. A
 * CoalescedRefresh follows five SystemStatsProvider signals and calls evaluate(), which reads
 * every shown value, recolours the ring and temperature, re-fits the row to the maximum width and
 * emits contentChanged(). fitItems() only computes which optional items fit. fitToWidth() applies
 * that result after each evaluation and each resize. renderImage() lays the row out at its hinted
 * width and the host height and paints it into a transparent image for a tray icon.
 */
#include "ui/MenuBarView.h"

#include <QLayout>
#include <QPainter>

#include <algorithm>

#include "services/SystemStatsProvider.h"
#include "ui/SparklineView.h"

namespace vigil {

using namespace kit;

MenuBarView::MenuBarView(SystemStatsProvider* stats, QWidget* parent) : QWidget(parent), m_stats(stats) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = hstack(8, insets(0, 4, 0, 4));
    row->setAlignment(Qt::AlignVCenter);
    setLayout(row);

    m_ring = new RingView(14, 3);
    m_ring->setRoundCaps(true);
    m_ring->setTrackColor(withOpacity(primaryLabel(), 0.2));
    row->addWidget(m_ring, 0, Qt::AlignVCenter);

    auto* figures = vstack(0);
    m_load = new Text(QString(), systemFont(9, QFont::Bold, FontDesign::Monospaced), primaryLabel());
    m_temp = new Text(QString(), systemFont(8, QFont::Normal, FontDesign::Monospaced), secondaryLabel());
    figures->addWidget(m_load, 0, Qt::AlignLeft);
    figures->addWidget(m_temp, 0, Qt::AlignLeft);
    row->addLayout(figures);

    m_sparkline = new SparklineView({}, purple());
    m_sparkline->setFixedSize(20, 14);
    m_sparkline->setDrawingOpacity(0.8);
    row->addWidget(m_sparkline, 0, Qt::AlignVCenter);

    auto* battery = hstack(2);
    m_batterySymbol = new SymbolView(QString(), 8, primaryLabel());
    m_battery = new Text(QString(), systemFont(9, QFont::Medium, FontDesign::Monospaced), primaryLabel());
    battery->addWidget(m_batterySymbol, 0, Qt::AlignVCenter);
    battery->addWidget(m_battery, 0, Qt::AlignVCenter);
    row->addLayout(battery);

    // The height is pinned to the host's 22 px, so the row only ever varies in width.
    setFixedHeight(kHostSize.height());

    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    for (auto sig : {&SystemStatsProvider::cpuUsageChanged, &SystemStatsProvider::cpuHistoryChanged,
                     &SystemStatsProvider::socTemperatureChanged, &SystemStatsProvider::batteryIsChargingChanged,
                     &SystemStatsProvider::batteryPercentageChanged})
        m_refresh->follow(stats, sig);
    // Fills in the first values at once, without waiting for a signal.
    refresh();
}

// The load has no decimals and ends in a percent sign.
QString MenuBarView::loadText(double cpuUsage) { return format("%.0f%%", cpuUsage); }

QString MenuBarView::temperatureText(double socTemperature) { return format("%.0f°", socTemperature); }

QString MenuBarView::batteryText(int percentage) { return QString::number(percentage) + QLatin1Char('%'); }

void MenuBarView::refresh() { m_refresh->now(); }

MenuBarView::Fit MenuBarView::fitItems(int available, int ring, int figures, int sparkline, int symbol,
                                       int batteryText) {
    constexpr int kGap = 8, kBatteryGap = 2;
    Fit fit;
    // The lambda captures fit by reference, so each check counts only the items not yet dropped.
    const auto width = [&] {
        int w = ring + kGap + figures;
        if (fit.sparkline) w += kGap + sparkline;
        if (fit.batterySymbol || fit.batteryText) w += kGap;
        if (fit.batterySymbol) w += symbol;
        if (fit.batterySymbol && fit.batteryText) w += kBatteryGap;
        if (fit.batteryText) w += batteryText;
        return w;
    };
    // Least important first.
    for (bool* item : {&fit.batteryText, &fit.batterySymbol, &fit.sparkline}) {
        if (width() <= available) break;
        *item = false;
    }
    return fit;
}

void MenuBarView::fitToWidth() {
    const QMargins m = layout() ? layout()->contentsMargins() : QMargins();
    // With no maximum width set, the available width is unbounded, so every item stays. Otherwise
    // the row's side margins are taken off the maximum.
    const int available = maximumWidth() >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : maximumWidth() - m.left() - m.right();
    // The width each item asks for (some only state a minimum or fixed size).
    const auto wanted = [](const QWidget* w) {
        return std::max({w->sizeHint().width(), w->minimumSizeHint().width(), w->minimumWidth()});
    };
    // The two figures are stacked in one column, so the wider of them sets the column's width.
    const int figures = std::max(wanted(m_load), wanted(m_temp));
    const Fit fit = fitItems(available, wanted(m_ring), figures, wanted(m_sparkline), wanted(m_batterySymbol),
                             wanted(m_battery));
    m_sparkline->setHidden(!fit.sparkline);
    m_batterySymbol->setHidden(!fit.batterySymbol);
    m_battery->setHidden(!fit.batteryText);
}

void MenuBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The fit is computed again after every size change, not only after new telemetry.
    fitToWidth();
}

void MenuBarView::evaluate() {
    // m_stats is a QPointer, so a destroyed provider leaves the last values on screen.
    if (!m_stats) return;
    const SystemStatsProvider& s = *m_stats;
    m_ring->setArcColor(loadIsHigh(s.cpuUsage()) ? red() : blue());
    // The ring takes a 0–1 fraction, so a load of 45 draws 0.45 of the ring. Above 80 the arc
    // turns red.
    m_ring->setFraction(s.cpuUsage() / 100.0);
    m_load->setText(loadText(s.cpuUsage()));
    m_temp->setText(temperatureText(s.socTemperature()));
    m_temp->setColor(temperatureIsHigh(s.socTemperature()) ? red() : secondaryLabel());
    m_sparkline->setData(s.cpuHistory());
    const bool charging = s.batteryIsCharging();
    m_batterySymbol->setSymbolName(batterySymbol(charging));
    m_batterySymbol->setColor(charging ? green() : primaryLabel());
    m_battery->setText(batteryText(s.batteryPercentage()));
    // New texts change the widths the items ask for, so the fit is recomputed before the layout is
    // told the size hint changed.
    fitToWidth();
    updateGeometry();
    update();
    emit contentChanged();
}

QImage MenuBarView::renderImage(qreal devicePixelRatio) {
    // The layout is activated so that sizeHint() reflects the current texts and hidden items.
    if (QLayout* l = layout()) l->activate();
    const QSize sz(sizeHint().width(), kHostSize.height());
    resize(sz);
    // The layout is activated again so the children are placed at the new size before painting.
    if (QLayout* l = layout()) l->activate();
    // The buffer is in device pixels. A 70-wide hint at ratio 2 gives a 140 × 44 image, and the
    // painter still works in logical units.
    QImage img(sz * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(devicePixelRatio);
    img.fill(Qt::transparent);
    QPainter p(&img);
    // Only DrawChildren is passed, so no window background is painted over the transparent fill.
    render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

}  // namespace vigil
