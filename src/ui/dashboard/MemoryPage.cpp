/*
 * Builds the Memory dashboard page. It has three memory figure cards, a cleaner card with a purge
 * button and a success banner, a pressure bar with its figures, a swap card with extra rows for
 * advanced mode, a list of memory-heavy processes, and tips. Three coalesced refreshes split the
 * updates: figures (memory stats, theme and the AdvancedMode setting), state (the
 * `DashboardContext` purge flags) and processes (the monitor's top processes). A purge runs
 * through `startMemoryPurge`, which sets flags on the shared context and announces them with
 * `notifyPageStateChanged`. Any page following that signal then picks up the busy state, the
 * amount freed and the banner's timed hiding. `PurgeButton` and `PressureBar` are painted by hand.
 */
#include "ui/dashboard/MemoryPage.h"

#include <QCoreApplication>
#include <algorithm>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

#include "core/main_thread.h"
#include "core/settings.h"
#include "services/ProcessMonitor.h"
#include "services/SystemStatsProvider.h"
#include "services/ThemeManager.h"
#include "ui/ProcessRow.h"
#include "ui/dashboard/DashboardCards.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/dashboard_pages.h"
#include "ui/dashboard/monitor_page_parts.h"
#include "ui/dashboard/monitor_rules.h"

namespace vigil {

using namespace kit;
using MonitorParts::text;

namespace {

// Built on the first call and shared by reference afterwards.
const QStringList& memoryTips() {
    static const QStringList tips = {
        QStringLiteral("✨ Purge RAM: Click the 'Purge RAM' button above to safely flush macOS inactive file system "
                       "caches and reclaim free memory space instantly."),
        QStringLiteral("❄️ Freeze Heavy Apps: Locate memory-hogging background applications and click their Snowflake "
                       "icon to freeze them, removing their active CPU load."),
    };
    return tips;
}

// One card style for every section of this page; only the spacing between items varies.
Card* box(int spacing) { return new Card(MonitorParts::cardFill(), 12, insetsAll(kDefaultPadding), spacing); }

}  // namespace

void startMemoryPurge(DashboardContext& ctx, int lingerMs) {
    SystemStatsProvider* stats = ctx.statsProvider;
    // Returns without doing anything when there is no provider or a purge is already running, so
    // repeated clicks cannot start a second purge.
    if (!stats || ctx.isOptimizingMemory) return;
    ctx.isOptimizingMemory = true;
    // Clears any banner left from an earlier purge as soon as a new one starts.
    ctx.showMemorySuccess = false;
    ctx.notifyPageStateChanged();
    const double before = stats->memoryUsed();
    // The completion callback may run after the context or provider is gone. `QPointer` lets it
    // check both before use.
    QPointer<DashboardContext> c = &ctx;
    QPointer<SystemStatsProvider> s = stats;
    stats->optimizeMemory([c, s, before, lingerMs] {
        if (!c) return;
        // If the provider is gone, `after` equals `before` and the reported amount is 0.
        // Otherwise, for example, 12.4 before and 10.9 after records 1.5.
        const double after = s ? s->memoryUsed() : before;
        c->purgedAmount = before - after;
        c->isOptimizingMemory = false;
        c->showMemorySuccess = true;
        c->notifyPageStateChanged();
        // The banner stays for `lingerMs` after completion. Then the flag is cleared and pages are
        // notified again, which hides it.
        runAfter(lingerMs, c, [c] {
            c->showMemorySuccess = false;
            c->notifyPageStateChanged();
        });
    });
}

// ---- PurgeButton

QColor PurgeButton::labelColor() const {
    // Judged at the accent end, where the label starts. Only Ink's accent is
    // translucent, and Ink's page is dark.
    return readableForeground(white(), m_accent, AppTheme(AppTheme::Standard).contentBackground());
}

// The accent starts at blue, matching the gradient's fixed right end, so the default fill is a
// single flat colour.
PurgeButton::PurgeButton(QWidget* parent) : QAbstractButton(parent), m_accent(blue()) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_spinner = new Spinner(this);
    m_spinner->setFixedSize(16, 16);
    // The spinner is drawn at 0.8 × 16/32 = 0.4 scale inside its 16×16 box. It stays hidden until
    // `setBusy(true)`.
    m_spinner->setScale(0.8 * 16.0 / 32.0);
    m_spinner->hide();
}

// One font serves sizing, label placement and painting, so their measurements always agree.
QFont PurgeButton::labelFont() { return systemFont(13, QFont::Bold); }

QString PurgeButton::labelText() const {
    return m_busy ? QStringLiteral("Optimizing...") : QStringLiteral("Purge RAM");
}

QSize PurgeButton::sizeHint() const {
    // Sized for the wider of the two labels, so the row does not jump.
    const QFontMetrics fm(labelFont());
    const int textW = std::max(fm.horizontalAdvance(QStringLiteral("Optimizing...")),
                               fm.horizontalAdvance(QStringLiteral("Purge RAM")));
    // The icon slot is at least 16 px wide, so the 16 px spinner and the sparkles glyph share the
    // same space.
    const int lead = std::max(16, symbolBoxSize(13));
    // Width is 16 px padding, then the icon slot, half the default spacing and the widest label,
    // then 16 px padding. Height is 10 px above and below the taller of the text line and the icon
    // slot.
    return {16 + lead + kDefaultSpacing / 2 + textW + 16, 10 + std::max(fm.height(), lead) + 10};
}

void PurgeButton::setBusy(bool busy) {
    if (busy == m_busy) return;
    m_busy = busy;
    // The spinner is shown and re-placed on every busy change because the label, and so
    // `labelLeft`, changes with it.
    m_spinner->setVisible(busy);
    placeSpinner();
    // Disabling the button while busy blocks clicks until the context clears `isOptimizingMemory`.
    setEnabled(!busy);
    update();
}

void PurgeButton::setAccent(const QColor& accent) {
    if (accent == m_accent) return;
    m_accent = accent;
    update();
}

void PurgeButton::resizeEvent(QResizeEvent*) { placeSpinner(); }

void PurgeButton::placeSpinner() {
    const int lead = std::max(16, symbolBoxSize(13));
    // Centres the 16 px spinner in the icon slot horizontally, and in the button's height
    // vertically.
    m_spinner->move(labelLeft() + (lead - 16) / 2, (height() - 16) / 2);
}

int PurgeButton::labelLeft() const {
    const QFontMetrics fm(labelFont());
    const int lead = std::max(16, symbolBoxSize(13));
    const int contentW = lead + kDefaultSpacing / 2 + fm.horizontalAdvance(labelText());
    // Centres the icon, gap and current label as one block. For example, a width of 160 with
    // content 120 starts the block at 20. The longer busy label moves the block left.
    return (width() - contentW) / 2;
}

void PurgeButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A horizontal gradient from the theme accent on the left to blue on the right.
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, m_accent);
    g.setColorAt(1, blue());
    p.fillPath(continuousRoundedRect(QRectF(rect()), 8), g);
    // While pressed, a translucent black layer darkens the whole button.
    if (isDown()) p.fillPath(continuousRoundedRect(QRectF(rect()), 8), QColor(0, 0, 0, 40));
    // The label keeps its colour while the button is disabled.
    const int lead = std::max(16, symbolBoxSize(13));
    const int x = labelLeft();
    const QColor label = labelColor();
    // The sparkles glyph is drawn only when idle. While busy, the spinner child occupies the same
    // slot.
    if (!m_busy) paintSymbol(p, QRectF(x, (height() - lead) / 2.0, lead, lead), QStringLiteral("sparkles"), label, 13);
    p.setFont(labelFont());
    p.setPen(label);
    // The text starts just past the icon slot and gap, left-aligned and vertically centred.
    p.drawText(QRectF(x + lead + kDefaultSpacing / 2, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
               labelText());
}

// ---- PressureBar

PressureBar::PressureBar(QWidget* parent) : QWidget(parent), m_fill(green()) {
    // An 8 px height with a corner radius of 4 in `paintEvent` makes fully rounded ends.
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PressureBar::setPressure(double fraction, const QColor& fill) {
    // Repaints only when the fraction or the colour actually changes.
    if (fraction == m_fraction && fill == m_fill) return;
    m_fraction = fraction;
    m_fill = fill;
    update();
}

void PressureBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, width(), height());
    p.fillPath(continuousRoundedRect(track, 4), faintAsShown(withOpacity(white(), 0.1), this));
    // The fill width is the bar width times `m_fraction`. For example, 0.5 on a 200 px bar fills
    // 100 px. A fraction of 0 or below draws only the track.
    if (m_fraction > 0) p.fillPath(continuousRoundedRect(QRectF(0, 0, width() * m_fraction, height()), 4), m_fill);
}

// ---- MemoryPage

MemoryPage::MemoryPage(DashboardContext& ctx, QWidget* parent)
    : QWidget(parent),
      m_ctx(&ctx),
      m_stats(ctx.statsProvider),
      m_monitor(ctx.processMonitor),
      m_theme(ctx.themeManager ? ctx.themeManager : &ThemeManager::shared()),
      m_ownPid(QCoreApplication::applicationPid()) {
    setObjectName(QStringLiteral("memoryPage"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* page = vstack(20, insetsAll(kDefaultPadding));
    setLayout(page);

    page->addWidget(text(QStringLiteral("Memory Management & Optimization"), TextStyle::Title, MonitorParts::Role::White, true));

    auto* cards = hstack(20);
    // The order matters: `evaluateFigures` indexes 0 as App, 1 as Wired and 2 as Compressed, and
    // recolours index 2 with the theme accent.
    m_cards << new MemoryCard(QStringLiteral("App Memory"), QString(), blue())
            << new MemoryCard(QStringLiteral("Wired"), QString(), orange())
            << new MemoryCard(QStringLiteral("Compressed"), QString(), blue());
    for (MemoryCard* c : m_cards) cards->addWidget(c, 1);
    page->addLayout(cards);

    // Cleaner.
    auto* cleaner = box(15);
    auto* head = hstack();
    auto* words = vstack(5);
    words->addWidget(text(QStringLiteral("Deep Memory Cleaner"), TextStyle::Headline, MonitorParts::Role::White));
    words->addWidget(text(QStringLiteral("Releases inactive memory, cleans swap allocations, and optimizes RAM "
                                         "pressure."),
                          TextStyle::Caption, MonitorParts::Role::Secondary, false, true));
    head->addLayout(words, 1);
    m_purge = new PurgeButton;
    head->addWidget(m_purge, 0, Qt::AlignVCenter);
    cleaner->stack()->addLayout(head);
    // Starts hidden. `evaluateState` shows it only while `showMemorySuccess` is set.
    m_success = new MonitorParts::Banner(QStringLiteral("checkmark.circle.fill"), QString(), green());
    m_success->label()->setFont(systemFont(13, QFont::Medium));
    m_success->hide();
    cleaner->stack()->addWidget(m_success);
    page->addWidget(cleaner);

    // Pressure.
    auto* pressure = box(10);
    pressure->stack()->addWidget(text(QStringLiteral("Memory Pressure"), TextStyle::Headline, MonitorParts::Role::Primary));
    m_bar = new PressureBar;
    pressure->stack()->addWidget(m_bar);
    auto* figures = hstack();
    m_pressureText = text(QString(), TextStyle::Caption, MonitorParts::Role::Secondary);
    m_usageText = text(QString(), TextStyle::Caption, MonitorParts::Role::Secondary);
    figures->addWidget(m_pressureText);
    figures->addStretch(1);
    figures->addWidget(m_usageText);
    pressure->stack()->addLayout(figures);
    page->addWidget(pressure);

    // Swap.
    auto* swap = box(12);
    m_swap = new SensorRow(QStringLiteral("SWAP"), QStringLiteral("Swap Used"), QString());
    swap->stack()->addWidget(m_swap);
    auto* adv = vstack(12);
    auto* divider = new Divider;
    divider->setLineColor(withOpacity(white(), 0.1));
    m_advancedDivider = divider;
    adv->addWidget(divider);
    m_kernel = new SensorRow(QStringLiteral("KERNEL"), QStringLiteral("Kernel Tasks"), QStringLiteral("844 MB"));
    m_pageOuts = new SensorRow(QStringLiteral("PAGE OUTS"), QStringLiteral("Page-ins/outs"), QStringLiteral("1.2 GB"));
    adv->addWidget(m_kernel);
    adv->addWidget(m_pageOuts);
    // The divider and the two extra rows are wrapped together, so the AdvancedMode setting shows
    // or hides them as one.
    m_advanced = wrap(adv);
    swap->stack()->addWidget(m_advanced);
    page->addWidget(swap);

    // Processes.
    auto* procs = box(12);
    procs->stack()->addWidget(text(QStringLiteral("Memory Intensive Processes"), TextStyle::Headline, MonitorParts::Role::White));
    m_rows = new KeyedRows(12);
    procs->stack()->addWidget(m_rows);
    page->addWidget(procs);

    m_tips = MonitorParts::tipsBox(QStringLiteral("Active Memory Optimization Tips"), memoryTips());
    page->addWidget(m_tips);
    page->addStretch(1);

    // The click only starts the shared purge. The button's busy look returns through
    // `pageStateChanged` into `evaluateState`.
    connect(m_purge, &QAbstractButton::clicked, this, [this] { startMemoryPurge(*m_ctx); });

    MonitorParts::followScheme(this, m_theme.data());
    m_figures = new CoalescedRefresh(this, [this] { evaluateFigures(); });
    for (auto sig : {&SystemStatsProvider::memoryAppChanged, &SystemStatsProvider::memoryWiredChanged,
                     &SystemStatsProvider::memoryCompressedChanged, &SystemStatsProvider::memoryUsedChanged,
                     &SystemStatsProvider::memoryTotalChanged, &SystemStatsProvider::memoryPressureChanged,
                     &SystemStatsProvider::memorySwapChanged})
        m_figures->follow(m_stats.data(), sig);
    // The theme and the setting are followed here as well because `evaluateFigures` also sets the
    // accent colours and the advanced rows' visibility.
    m_figures->follow(m_theme.data(), &ThemeManager::currentThemeChanged);
    m_figures->followSettings({SettingKeys::AdvancedMode});
    m_state = new CoalescedRefresh(this, [this] { evaluateState(); });
    // Following the context means a purge started from any page also updates this page's button
    // and banner.
    m_state->follow(m_ctx, &DashboardContext::pageStateChanged);
    m_processes = new CoalescedRefresh(this, [this] { evaluateProcesses(); });
    m_processes->follow(m_monitor.data(), &ProcessMonitor::topProcessesChanged);
    // Runs all three evaluations once so the page is filled at construction.
    refresh();
}

void MemoryPage::setOwnPid(qint64 pid) {
    m_ownPid = pid;
    // Re-syncs the process rows at once so the new pid takes effect without waiting for a monitor
    // signal.
    m_processes->now();
}

void MemoryPage::refresh() {
    m_figures->now();
    m_state->now();
    m_processes->now();
}

bool MemoryPage::isSuccessShown() const { return !m_success->isHidden(); }

QList<SensorRow*> MemoryPage::swapRows() const {
    QList<SensorRow*> out{m_swap};
    // Lists only rows that are on show: the swap row always, and the two advanced rows only while
    // the advanced block is visible.
    if (!m_advanced->isHidden()) out << m_kernel << m_pageOuts;
    return out;
}

ProcessRow* MemoryPage::processRow(int index) const { return static_cast<ProcessRow*>(m_rows->rowAt(index)); }

void MemoryPage::evaluateFigures() {
    const bool advanced = Settings::shared().boolValue(SettingKeys::AdvancedMode);
    // Visibility changes only when it differs from the setting, using the same `isHidden() ==
    // wanted` test as the other pages.
    if (m_advanced->isHidden() == advanced) m_advanced->setVisible(advanced);
    const QColor accent = m_theme ? m_theme->currentTheme().accentColor() : blue();
    m_cards[2]->setColor(accent);
    // The accent is applied before the provider check, so theme colours update even when there is
    // no provider.
    m_purge->setAccent(accent);
    if (!m_stats) return;
    const SystemStatsProvider& s = *m_stats;
    m_cards[0]->setValue(format("%.2f GB", s.memoryApp()));
    m_cards[1]->setValue(format("%.2f GB", s.memoryWired()));
    m_cards[2]->setValue(format("%.2f GB", s.memoryCompressed()));
    const double p = s.memoryPressure();
    // The bar turns red when `pressureIsHigh` reports high pressure, and is green otherwise. Its
    // length comes from `pressureFill`.
    m_bar->setPressure(MonitorRules::pressureFill(p), MonitorRules::pressureIsHigh(p) ? red() : green());
    const QString pressureText = MonitorRules::wholeWithUnit(p, QStringLiteral("%"));
    // Compared first so an unchanged reading does not reset the text.
    if (m_pressureText->text() != pressureText) m_pressureText->setText(pressureText);
    const QString usage = MonitorRules::memoryUsageText(s.memoryUsed(), s.memoryTotal());
    if (m_usageText->text() != usage) m_usageText->setText(usage);
    m_swap->setValue(format("%.2f GB", s.memorySwap()));
}

void MemoryPage::evaluateState() {
    m_purge->setBusy(m_ctx->isOptimizingMemory);
    // The text is updated even while the banner is hidden, so it already holds the latest amount
    // when it appears.
    m_success->setText(MonitorRules::purgeSuccessText(m_ctx->purgedAmount));
    // Shows or hides the banner only when its visibility differs from `showMemorySuccess`.
    if (m_success->isHidden() == m_ctx->showMemorySuccess) m_success->setVisible(m_ctx->showMemorySuccess);
}

void MemoryPage::evaluateProcesses() {
    if (!m_monitor) return;
    // The rows are rebuilt from `memoryProcesses` applied to the monitor's top processes. Each row
    // gets the memory chip symbol, a CPU-percent format and blue, and the page's own pid is passed
    // along as well.
    MonitorParts::syncProcessRows(m_rows, MonitorRules::memoryProcesses(m_monitor->topProcesses()),
                                  {QStringLiteral("memorychip"), "%.1f%% CPU", blue()}, m_monitor, m_ownPid);
}

QWidget* makeMemoryPage(DashboardContext& ctx) { return new MemoryPage(ctx); }

}  // namespace vigil
