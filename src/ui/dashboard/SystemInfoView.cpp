/*
 * Builds the System Info dashboard page: a header card with a gradient badge, the model, processor
 * and OS texts, and a copy button, above two columns of three InfoBlocks made of InfoRows. The
 * static helpers turn a MachineHardwareInfo record and a LiveFigures snapshot into report text and
 * into the six Block/Line lists. The constructor lays out rows from an empty-valued blocks() call.
 * evaluate() later rebuilds the lists from the stats provider and copies each value into the
 * existing row at the same block and line index. Theme changes recolour the accent parts directly,
 * and the stats signals feed a CoalescedRefresh that calls evaluate().
 */
#include "ui/dashboard/SystemInfoView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QSysInfo>
#include <QUuid>
#include <charconv>
#include <cmath>

#include "core/main_thread.h"
#include "core/single_line.h"
#include "platform/desktop_services.h"
#include "services/SystemStatsProvider.h"
#include "services/ThemeManager.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/dashboard_pages.h"
#include "ui/dashboard/monitor_page_parts.h"
#include "ui/kit/kit.h"

namespace vigil {

using namespace kit;

namespace {

// A null manager, including a QPointer whose ThemeManager has been destroyed, falls back to the
// Standard theme, so callers never need a null check.
AppTheme themeOf(const ThemeManager* manager) { return manager ? manager->currentTheme() : AppTheme(AppTheme::Standard); }

}  // namespace

// ---- InfoRow

InfoRow::InfoRow(const QString& label, const QString& value, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = hstack(kDefaultSpacing);
    setLayout(row);
    m_label = new Text(label, systemFont(11), secondaryLabel());
    m_value = new Text(value, systemFont(11, QFont::Medium, FontDesign::Monospaced), white());
    // White and the secondary colour where they read; readable on the light page.
    MonitorParts::tag(m_label, MonitorParts::Role::Secondary);
    // The labels and values are tagged so that MonitorParts::recolor, run through followScheme on
    // the enclosing page, can repaint them when the colour scheme changes.
    MonitorParts::tag(m_value, MonitorParts::Role::White);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A value longer than the block is cut at its end; the whole value is its help text.
    m_value->setElideMode(Qt::ElideRight);
    // A zero minimum width lets the stretched value shrink below its text width, so eliding
    // happens instead of the row forcing the block wider.
    m_value->setMinimumWidth(0);
    m_value->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setHelp(m_value, value);
    row->addWidget(m_label);
    // The stretch factor of 1 gives all spare width to the value, and its right alignment pushes
    // the text to the block's far edge.
    row->addWidget(m_value, 1);
}

QString InfoRow::label() const { return m_label->text(); }
QString InfoRow::value() const { return m_value->text(); }
void InfoRow::setValue(const QString& value) {
    // Unchanged values return early, so evaluate() can push every value on every redraw without
    // resetting texts or help that did not change.
    if (m_value->text() == value) return;
    m_value->setText(value);
    setHelp(m_value, value);
}

// ---- InfoBlock

InfoBlock::InfoBlock(const QString& title, const QString& icon, ThemeManager* themeManager, QWidget* parent)
    : RoundedRect(withOpacity(white(), 0.015), 12, parent), m_themeManager(themeManager) {
    setStroke(withOpacity(white(), 0.04), 1);
    auto* column = vstack(12, insetsAll(kDefaultPadding));
    setLayout(column);
    auto* head = hstack(8);
    m_icon = new SymbolView(icon, 13);
    m_title = new Text(title, systemFont(13, QFont::Bold, FontDesign::Rounded), white());
    MonitorParts::tag(m_title, MonitorParts::Role::White);
    head->addWidget(m_icon);
    head->addWidget(m_title);
    head->addStretch(1);
    column->addLayout(head);
    auto* divider = new Divider;
    divider->setLineColor(withOpacity(white(), 0.05));
    column->addWidget(divider);
    m_content = wrap(vstack(8));
    column->addWidget(m_content);
    // The icon gets its accent colour here as well as on later theme changes; the title is tagged
    // instead and follows the page scheme.
    applyTheme();
}

QString InfoBlock::title() const { return m_title->text(); }
QString InfoBlock::icon() const { return m_icon->symbolName(); }

// Rows are appended in call order, and SystemInfoView::evaluate() matches them to Block lines by
// position, so the order of addRow calls must follow blocks(). m_content's layout comes from
// wrap() in the constructor.
InfoRow* InfoBlock::addRow(const QString& label, const QString& value) {
    auto* row = new InfoRow(label, value, m_content);
    m_content->layout()->addWidget(row);
    m_rows << row;
    return row;
}

void InfoBlock::applyTheme() { m_icon->setColor(themeOf(m_themeManager).accentColor()); }

// ---- the header badge: a gradient tile with a gradient symbol

class SystemInfoView::BadgeTile : public QWidget {
public:
    // A fixed 80×80 size; paintEvent centres a symbol box inside it.
    explicit BadgeTile(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(80, 80); }
    void set(const QString& symbol, const QColor& accent, const QColor& second) {
        m_symbol = symbol;
        m_accent = accent;
        m_second = second;
        // Schedules a repaint so a new symbol or new accent colours show without waiting for
        // another event.
        update();
    }
    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        QLinearGradient tile(r.topLeft(), r.bottomRight());
        tile.setColorAt(0, withOpacity(m_accent, 0.15));
        tile.setColorAt(1, withOpacity(m_second, 0.05));
        // The tile fades diagonally from the accent at 15% opacity to the second accent at 5%
        // opacity.
        p.fillPath(continuousRoundedRect(r, 16), tile);
        // The symbol in white, then the gradient kept only where the symbol is.
        const int box = symbolBoxSize(40);
        const qreal dpr = devicePixelRatioF();
        // The glyph pixmap is sized in device pixels and tagged with the ratio, so the symbol
        // stays sharp on high-density screens while drawPixmap still places it in logical units.
        QPixmap glyph(QSize(box, box) * dpr);
        glyph.setDevicePixelRatio(dpr);
        glyph.fill(Qt::transparent);
        {
            QPainter g(&glyph);
            g.setRenderHint(QPainter::Antialiasing);
            paintSymbol(g, QRectF(0, 0, box, box), m_symbol, Qt::white, 40);
            // SourceIn keeps each gradient pixel only with the alpha already painted by the white
            // symbol, so the gradient shows through the symbol's shape and the transparent rest
            // stays clear.
            g.setCompositionMode(QPainter::CompositionMode_SourceIn);
            QLinearGradient fill(QPointF(0, 0), QPointF(box, box));
            fill.setColorAt(0, m_accent);
            fill.setColorAt(1, m_second);
            g.fillRect(QRectF(0, 0, box, box), fill);
        }
        // The offsets centre the box: for an 80-pixel tile and a 40-pixel box, the pixmap is drawn
        // at (20, 20).
        p.drawPixmap(QPointF((width() - box) / 2.0, (height() - box) / 2.0), glyph);
    }

private:
    QString m_symbol;
    QColor m_accent;
    QColor m_second;
};

// ---- pure parts

QString SystemInfoView::reportNumber(double value) {
    char buffer[64];
    // With no format argument, std::to_chars writes the shortest text that reads back as the same
    // double. The 64-byte buffer is ample, so result.ptr marks the end of the written characters.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Whole numbers gain ".0": 16 becomes "16" and then "16.0", while 16.5 stays "16.5".
    // Scientific forms such as "1e+20" and non-finite texts such as "inf" or "nan" are left as
    // written.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString SystemInfoView::machineReport(const MachineHardwareInfo& info) {
    // Free-text fields pass through singleLine so each stays on its own report line. The integer
    // core counts and the memory figure cannot contain line breaks and are formatted directly.
    const QStringList lines = {
        QStringLiteral("=== VIGILOMETER MACHINE DIAGNOSTIC REPORT ==="),
        QStringLiteral("Model Name: ") + singleLine(info.modelName),
        QStringLiteral("Model Identifier: ") + singleLine(info.modelIdentifier),
        QStringLiteral("Processor: ") + singleLine(info.processor),
        QStringLiteral("OS Version: ") + singleLine(info.osVersion),
        QStringLiteral("Total Cores: %1 Cores (Performance: %2 / Efficiency: %3)")
            .arg(info.cpuCores)
            .arg(info.performanceCores)
            .arg(info.efficiencyCores),
        QStringLiteral("GPU Cores: %1 Cores").arg(info.gpuCores),
        QStringLiteral("Neural Engine: ") + singleLine(info.neuralEngine),
        QStringLiteral("Physical Memory: ") + reportNumber(info.physicalMemoryGB) + QStringLiteral(" GB"),
        QStringLiteral("Memory Bandwidth: ") + singleLine(info.memoryBandwidth),
        QStringLiteral("Serial ID: ") + singleLine(info.serialNumber),
        QString(44, QLatin1Char('=')),
    };
    return lines.join(QLatin1Char('\n'));
}

QList<SystemInfoView::Block> SystemInfoView::blocks(const MachineHardwareInfo& info, const LiveFigures& live,
                                                    const QString& hostUuid, const QString& platformType) {
    // Formats counts as in "8 Cores"; zero gives "0 Cores", which is what the initial layout
    // shows.
    const auto cores = [](int n) { return QString::number(n) + QStringLiteral(" Cores"); };
    // An empty fan list counts as 0 RPM, so the row reads "0 RPM (Silent Mode)" rather than
    // failing on first().
    const double firstFan = live.fanRPMs.isEmpty() ? 0.0 : live.fanRPMs.first();
    // Block order and line order are fixed: the constructor puts blocks 0 to 2 in the left column
    // and 3 to 5 in the right, and evaluate() copies values by index. Reordering or inserting a
    // line therefore changes which row shows which value.
    return {
        {QStringLiteral("Processor & Architecture"),
         QStringLiteral("cpu"),
         {{QStringLiteral("Chipset"), info.processor},
          {QStringLiteral("Total CPU Cores"), cores(info.cpuCores)},
          {QStringLiteral("Performance Cores"), cores(info.performanceCores)},
          {QStringLiteral("Efficiency Cores"), cores(info.efficiencyCores)}}},
        {QStringLiteral("Graphics & Neural Compute"),
         QStringLiteral("brain.head.profile"),
         {{QStringLiteral("GPU Core Count"), cores(info.gpuCores)},
          {QStringLiteral("Metal Graphics Core"), QStringLiteral("Fully Supported")},
          {QStringLiteral("Neural Coprocessor"), info.neuralEngine}}},
        {QStringLiteral("System Identifiers"),
         QStringLiteral("lock.shield"),
         {{QStringLiteral("System Serial ID"), info.serialNumber},
          {QStringLiteral("Host UUID"), hostUuid},
          {QStringLiteral("Platform Type"), platformType}}},
        {QStringLiteral("Memory & Bus Width"),
         QStringLiteral("memorychip"),
         {{QStringLiteral("Physical Memory"), format("%.0f GB Unified Memory", info.physicalMemoryGB)},
          {QStringLiteral("Memory Bandwidth"), info.memoryBandwidth},
          {QStringLiteral("VRAM Allocation Limit"), format("%.1f GB Max VRAM", live.aiVramTotal)}}},
        {QStringLiteral("Thermal & Cooling Design"),
         QStringLiteral("fanblades.fill"),
         {{QStringLiteral("SoC Core Temp"), format("%.1f°C", live.socTemperature)},
          {QStringLiteral("Active Fan Configuration"),
           firstFan > 0 ? format("%.0f RPM", firstFan) : QStringLiteral("0 RPM (Silent Mode)")},
          {QStringLiteral("Thermal Throttling"), live.throttlingStatus > 0
                                                     ? format("Throttled at %.1f%%", live.throttlingStatus)
                                                     : QStringLiteral("None (Nominal)")}}},
        {QStringLiteral("Power Profile"),
         QStringLiteral("bolt.fill"),
         {{QStringLiteral("Power Draw"), format("%.2f Watts", live.powerDraw)},
          {QStringLiteral("Battery Charge"), QString::number(live.batteryPercentage) + QLatin1Char('%')},
          {QStringLiteral("Charging Status"),
           live.batteryIsCharging ? QStringLiteral("Charging") : QStringLiteral("Discharging")}}},
    };
}

QString SystemInfoView::badgeSymbol(const QString& modelName) {
    // The match is case-sensitive, so a model name holding only "macbook" gets the "macstudio"
    // symbol.
    return modelName.contains(QLatin1String("MacBook")) ? QStringLiteral("macbook") : QStringLiteral("macstudio");
}

// A string shorter than 12 characters is kept whole, so an empty source gives just "...".
QString SystemInfoView::hostUuidText(const QString& uniqueString) { return uniqueString.left(12) + QStringLiteral("..."); }

QString SystemInfoView::platformType() {
    QString kernel = QSysInfo::kernelType();
    // Only the first letter is raised, so a kernel type of "linux" reads "Linux". The emptiness
    // check keeps kernel[0] inside the string.
    if (!kernel.isEmpty()) kernel[0] = kernel[0].toUpper();
    return kernel + QLatin1Char(' ') + QSysInfo::currentCpuArchitecture();
}

// ---- the page

SystemInfoView::SystemInfoView(SystemStatsProvider* stats, ThemeManager* themeManager, DesktopServices* desktop,
                               QWidget* parent)
    : QWidget(parent), m_stats(stats), m_themeManager(themeManager), m_desktop(desktop) {
    setObjectName(QStringLiteral("systemInfoPage"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The default source makes a new upper-case UUID on each call. evaluate() calls it on every
    // redraw, so the Host UUID row changes with each redraw unless setUniqueStringSource supplies
    // a steadier source.
    m_uniqueString = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };

    auto* page = vstack(20);
    setLayout(page);

    // Header card.
    auto* header = new RoundedRect(withOpacity(white(), 0.02), 16);
    header->setStroke(withOpacity(white(), 0.05), 1);
    auto* headerRow = hstack(20, insetsAll(kDefaultPadding));
    header->setLayout(headerRow);
    m_badge = new BadgeTile;
    headerRow->addWidget(m_badge);
    auto* names = vstack(4);
    auto* nameRow = hstack(8);
    m_modelName = new Text(QString(), systemFont(24, QFont::Bold, FontDesign::Rounded), white());
    nameRow->addWidget(m_modelName);
    auto* identifier = new Pill(QString(), systemFont(10, QFont::DemiBold, FontDesign::Monospaced), secondaryLabel(),
                                withOpacity(white(), 0.1), insetsHV(6, 2), 4);
    // The pill's inner label is kept for its text, and the pill itself is kept so evaluate() can
    // hide the whole badge when the identifier is empty.
    m_modelIdentifier = identifier->label();
    m_identifierPill = identifier;
    identifier->setMaximumWidth(170);
    nameRow->addWidget(identifier);
    nameRow->addStretch(1);
    names->addLayout(nameRow);
    m_processor = new Text(QString(), systemFont(14, QFont::Medium), white());
    names->addWidget(m_processor);
    m_osVersion = new Text(QString(), systemFont(11), secondaryLabel());
    names->addWidget(m_osVersion);
    // Long names are cut at their end rather than widening the page.
    for (Text* t : {m_modelName, m_modelIdentifier, m_processor, m_osVersion}) {
        t->setElideMode(Qt::ElideRight);
        t->setMinimumWidth(0);
    }
    MonitorParts::tag(m_modelName, MonitorParts::Role::White);
    MonitorParts::tag(m_modelIdentifier, MonitorParts::Role::Secondary);
    MonitorParts::tag(m_osVersion, MonitorParts::Role::Secondary);
    headerRow->addLayout(names, 1);
    m_copyButton = new FilledButton(QStringLiteral("Copy Spec Report"));
    m_copyButton->setObjectName(QStringLiteral("copySpecReport"));
    m_copyButton->setLabelFont(systemFont(12, QFont::DemiBold));
    m_copyButton->setPadding(insetsHV(14, 8));
    m_copyButton->setContentSpacing(6);
    m_copyButton->setCornerRadius(8);
    headerRow->addWidget(m_copyButton);
    // The lambda reads m_shownInfo when the button is clicked, so the report matches the record
    // from the latest evaluate(), not the one present at construction.
    connect(m_copyButton, &QAbstractButton::clicked, this, [this] { copySpecsReport(m_shownInfo); });
    page->addWidget(header);

    // Two equally wide columns of three blocks each.
    auto* columns = hstack(20);
    columns->setAlignment(Qt::AlignTop);
    // Empty values lay out every block and row with its final labels ("0 Cores", "0 RPM (Silent
    // Mode)" and so on). Later redraws then only replace values and never add or remove rows.
    const QList<Block> initial = blocks({}, {}, QString(), QString());
    for (int c = 0; c < 2; ++c) {
        auto* column = vstack(16);
        column->setAlignment(Qt::AlignTop);
        // Column c takes blocks c*3 to c*3+2, so m_blocks ends in the same order as blocks()
        // returns.
        for (int b = c * 3; b < c * 3 + 3; ++b) {
            auto* block = new InfoBlock(initial[b].title, initial[b].icon, m_themeManager);
            for (const Line& line : initial[b].lines) block->addRow(line.label, line.value);
            column->addWidget(block);
            m_blocks << block;
        }
        column->addStretch(1);
        columns->addLayout(column, 1);
    }
    page->addLayout(columns);
    page->addStretch(1);

    // The white texts stay white under the dark themes; on the light page they
    // take the readable dark.
    MonitorParts::followScheme(this, m_themeManager);

    // m_refresh must exist before refresh() runs at the end of the constructor, and before
    // setUniqueStringSource is called, since both go through it.
    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    for (auto sig : {&SystemStatsProvider::aiVramTotalChanged, &SystemStatsProvider::socTemperatureChanged,
                     &SystemStatsProvider::fanRPMsChanged, &SystemStatsProvider::throttlingStatusChanged,
                     &SystemStatsProvider::powerDrawChanged, &SystemStatsProvider::batteryPercentageChanged,
                     &SystemStatsProvider::batteryIsChargingChanged, &SystemStatsProvider::pCoreCountChanged,
                     &SystemStatsProvider::eCoreCountChanged, &SystemStatsProvider::gpuCoreCountChanged})
        m_refresh->follow(stats, sig);
    if (m_themeManager)
        connect(m_themeManager, &ThemeManager::currentThemeChanged, this, [this] {
            applyTheme();
            // Colours change at once, while the redraw that also resets the badge's accents is
            // left to the refresh.
            m_refresh->schedule();
        });
    // Runs before the first redraw, so the copy button gets its initial text, symbol and colours
    // from setCopiedReport(false).
    applyTheme();
    refresh();
}

void SystemInfoView::setUniqueStringSource(std::function<QString()> source) {
    m_uniqueString = std::move(source);
    // Redraws at once so the Host UUID row uses the new source straight away.
    refresh();
}

void SystemInfoView::refresh() { m_refresh->now(); }

QString SystemInfoView::badgeSymbolName() const { return m_badge->symbol(); }
QString SystemInfoView::modelNameText() const { return m_modelName->text(); }
QString SystemInfoView::modelIdentifierText() const { return m_modelIdentifier->text(); }
QString SystemInfoView::processorText() const { return m_processor->text(); }
QString SystemInfoView::osVersionText() const { return m_osVersion->text(); }

QString SystemInfoView::valueOf(const QString& label) const {
    // Blocks and rows are searched in page order, and the first matching label wins. Each label in
    // blocks() is distinct, so each label names one row.
    for (InfoBlock* block : m_blocks)
        for (InfoRow* row : block->rows())
            if (row->label() == label) return row->value();
    return QString();
}

void SystemInfoView::evaluate() {
    // Without a stats provider, or after it is destroyed, the page keeps whatever it last showed,
    // which is the empty-valued initial layout if it never had data.
    if (!m_stats) return;
    const SystemStatsProvider& s = *m_stats;
    // Every redraw reads a new hardware record; the copy button copies the one shown.
    m_shownInfo = s.getHardwareInfo();
    LiveFigures live;
    live.aiVramTotal = s.aiVramTotal();
    live.socTemperature = s.socTemperature();
    live.fanRPMs = s.fanRPMs();
    live.throttlingStatus = s.throttlingStatus();
    live.powerDraw = s.powerDraw();
    live.batteryPercentage = s.batteryPercentage();
    live.batteryIsCharging = s.batteryIsCharging();
    const QList<Block> shown =
        blocks(m_shownInfo, live, hostUuidText(m_uniqueString ? m_uniqueString() : QString()), platformType());
    // Both bounds are checked, so a size mismatch between blocks() and the built rows skips the
    // extra entries instead of indexing past the end.
    for (int b = 0; b < shown.size() && b < m_blocks.size(); ++b)
        for (int r = 0; r < shown[b].lines.size() && r < m_blocks[b]->rows().size(); ++r)
            m_blocks[b]->rows()[r]->setValue(shown[b].lines[r].value);

    const AppTheme theme = themeOf(m_themeManager);
    // The badge symbol follows the model name, and its colours are read from the current theme on
    // each redraw.
    m_badge->set(badgeSymbol(m_shownInfo.modelName), theme.accentColor(), theme.secondaryAccent());
    m_modelName->setText(m_shownInfo.modelName);
    m_modelIdentifier->setText(m_shownInfo.modelIdentifier);
    // Hides the whole pill, so an empty identifier leaves no empty capsule beside the model name.
    m_identifierPill->setVisible(!m_shownInfo.modelIdentifier.isEmpty());
    m_processor->setText(m_shownInfo.processor);
    m_osVersion->setText(m_shownInfo.osVersion);
}

void SystemInfoView::copySpecsReport(const MachineHardwareInfo& info) {
    if (m_desktop) m_desktop->setClipboardText(machineReport(info));
    // The copied state is shown even when no desktop services are available and nothing reached
    // the clipboard.
    setCopiedReport(true);
    // Every copy schedules its own reset: a second copy does not extend the first one's.
    runAfter(2000, this, [this] { setCopiedReport(false); });
}

void SystemInfoView::setCopiedReport(bool copied) {
    m_copiedReport = copied;
    m_copyButton->setText(copied ? QStringLiteral("Copied Spec Report!") : QStringLiteral("Copy Spec Report"));
    m_copyButton->setSymbol(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    const ColorScheme scheme = schemeOf(themeOf(m_themeManager));
    // The button is not role-tagged, so its text colour is set here from the current scheme
    // instead of by MonitorParts::recolor.
    m_copyButton->setTextColor(copied ? green() : MonitorParts::roleColor(MonitorParts::Role::White, scheme));
    m_copyButton->setTint(copied ? withOpacity(green(), 0.15) : withOpacity(white(), 0.1));
    // The two labels differ in length, so the layout is asked to recompute the button's size.
    m_copyButton->updateGeometry();
}

void SystemInfoView::applyTheme() {
    const AppTheme theme = themeOf(m_themeManager);
    m_processor->setColor(theme.accentColor());
    // Keeps the current symbol and only swaps the gradient colours.
    m_badge->set(m_badge->symbol(), theme.accentColor(), theme.secondaryAccent());
    for (InfoBlock* block : m_blocks) block->applyTheme();
    // Re-applying the current copied state recolours the button for the new scheme without
    // changing its text.
    setCopiedReport(m_copiedReport);
}

QWidget* makeSystemInfoPage(DashboardContext& ctx) {
    // The shared desktop services stand in when the context has none, so the page built here
    // always has an m_desktop to copy to.
    return new SystemInfoView(ctx.statsProvider, ctx.themeManager, ctx.desktop ? ctx.desktop : &DesktopServices::shared());
}

}  // namespace vigil
