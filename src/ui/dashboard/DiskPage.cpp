/*
 * Builds the Disk page and the actions behind its sweeper cards. The DiskActions functions write
 * busy and result flags on the shared DashboardContext and call notifyPageStateChanged. The page
 * keeps none of that state itself but reads it back in evaluate, which runs through one refresh
 * object fed by the context, the provider's disk and model-cache figures, the workspace persona
 * setting and the theme. evaluate rebuilds the persona-dependent section when needed, turns the
 * flags into one Control per card, applies it with applyControl, and recomputes the storage card
 * from storageFigures. The fixed cards are built once in the constructor; only the persona section
 * is torn down and rebuilt.
 */
#include "ui/dashboard/DiskPage.h"

#include <QPainter>
#include <cmath>

#include "core/main_thread.h"
#include "core/random_source.h"
#include "core/settings.h"
#include "services/SystemStatsProvider.h"
#include "services/ThemeManager.h"
#include "ui/dashboard/CacheSweepers.h"
#include "ui/dashboard/DashboardCards.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/dashboard_pages.h"
#include "ui/dashboard/monitor_page_parts.h"
#include "ui/kit/kit.h"

namespace vigil {

using namespace kit;

namespace {

// Falls back to the Standard theme's accent when there is no context or no theme manager, so a
// page built in a test without services still has colours.
QColor accentOf(const DashboardContext* ctx) {
    return (ctx && ctx->themeManager ? ctx->themeManager->currentTheme() : AppTheme(AppTheme::Standard)).accentColor();
}

// The page's own background, behind the cards.
QColor pageBackdrop(const DashboardContext* ctx) {
    return (ctx && ctx->themeManager ? ctx->themeManager->currentTheme() : AppTheme(AppTheme::Standard))
        .contentBackground();
}

// A text or symbol whose colour follows the page's colour scheme.
template <typename T>
T* following(T* w, MonitorParts::Role role) {
    MonitorParts::tag(w, role);
    return w;
}

// Blue, and any value outside the three enumerators, reaches the blue return below the switch.
QColor tintColor(DiskActions::Control::Tint tint, const QColor& accent) {
    switch (tint) {
    case DiskActions::Control::Tint::Red: return red();
    case DiskActions::Control::Tint::Accent: return accent;
    case DiskActions::Control::Tint::Blue: break;
    }
    return blue();
}

// A sweeper card's action button: symbol and text, 13 pt bold white on a fill.
FilledButton* actionButton(const QString& objectName) {
    auto* b = new FilledButton;
    b->setObjectName(objectName);
    b->setLabelFont(systemFont(13, QFont::Bold));
    b->setTextColor(white());
    b->setPadding(insetsHV(16, 10));
    b->setCornerRadius(8);
    return b;
}

// A busy label: a small spinner and a text on a half-opaque fill.
RoundedRect* busyLabel(Text*& text) {
    // The label's text goes back to the caller through the reference so it can be changed later;
    // the returned fill has its colour replaced by applyControl.
    auto* fill = new RoundedRect(withOpacity(blue(), 0.5), 8);
    auto* row = hstack(kDefaultSpacing, insetsHV(16, 10));
    fill->setLayout(row);
    auto* spinner = new Spinner;
    spinner->setFixedSize(16, 16);
    spinner->setScale(0.4);
    spinner->setColor(withOpacity(white(), 0.8));
    row->addWidget(spinner);
    text = new Text(QString(), systemFont(13, QFont::Bold), withOpacity(white(), 0.8));
    row->addWidget(text);
    return fill;
}

// A success box: a symbol and a message on the colour at 10 %.
RoundedRect* successBox(const QString& symbol, const QString& message, const QColor& color) {
    auto* box = new RoundedRect(withOpacity(color, 0.1), 8);
    auto* row = hstack(kDefaultSpacing, insetsAll(kDefaultPadding));
    box->setLayout(row);
    row->addWidget(new SymbolView(symbol, 13, color));
    auto* text = new Text(message, systemFont(13, QFont::Medium), color);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    return box;
}

Card* sweeperFrame() { return new Card(withOpacity(white(), 0.05), 12, insetsAll(kDefaultPadding), 15); }

}  // namespace

// ---- actions and controls

namespace DiskActions {

// Flags are checked in a fixed priority: scanning, then cleaning, then the success box, then a
// found amount, then the idle scan button. The success case returns an empty Control of kind None,
// so neither the busy label nor the button shows. Example: junkFoundInGB 5.126 gives the button
// "Clean 5.13 GB".
Control junkControl(const DashboardContext& ctx) {
    if (ctx.isScanningJunk) return {ControlKind::Busy, QStringLiteral("Scanning System..."), {}, Control::Tint::Blue};
    if (ctx.isCleaningJunk) return {ControlKind::Busy, QStringLiteral("Sweeping Cache Files..."), {}, Control::Tint::Red};
    if (ctx.showJunkSuccess) return {};
    if (ctx.junkFoundInGB > 0)
        return {ControlKind::Button, format("Clean %.2f GB", ctx.junkFoundInGB), QStringLiteral("trash.fill"),
                Control::Tint::Red};
    return {ControlKind::Button, QStringLiteral("Scan Junk"), QStringLiteral("magnifyingglass"), Control::Tint::Blue};
}

// Same priority as junkControl, with the measured cache size in place of junkFoundInGB; a size of
// 0 or less offers the scan.
Control modelHubControl(const DashboardContext& ctx, double sizeGB) {
    if (ctx.isScanningHF) return {ControlKind::Busy, QStringLiteral("Analyzing Model Hub..."), {}, Control::Tint::Accent};
    if (ctx.isPurgingHF)
        return {ControlKind::Busy, QStringLiteral("Erasing Heavy Model Weights..."), {}, Control::Tint::Red};
    if (ctx.showHFSuccess) return {};
    if (sizeGB > 0)
        return {ControlKind::Button, format("Purge %.2f GB of Models", sizeGB), QStringLiteral("bolt.shield.fill"),
                Control::Tint::Red};
    return {ControlKind::Button, QStringLiteral("Scan HF Cache"), QStringLiteral("cpu"), Control::Tint::Accent};
}

void startJunkScan(DashboardContext& ctx) {
    ctx.isScanningJunk = true;
    ctx.notifyPageStateChanged();
    // The continuation is tied to the context, not the page, so the scan clears its flag even when
    // the page was closed in the meantime.
    runAfter(kJunkScanMs, &ctx, [c = &ctx] {
        // A simulated figure: nothing on disk is read.
        c->junkFoundInGB = RandomSource::shared().uniform(3.8, 7.9);
        c->isScanningJunk = false;
        c->notifyPageStateChanged();
    });
}

void startJunkClean(DashboardContext& ctx) {
    ctx.isCleaningJunk = true;
    ctx.notifyPageStateChanged();
    // The clean completes inside the stats provider, which may call back after the context is
    // gone; the guard makes the callback do nothing then.
    QPointer<DashboardContext> guard(&ctx);
    const auto cleaned = [guard] {
        if (!guard) return;
        guard->isCleaningJunk = false;
        guard->showJunkSuccess = true;
        guard->notifyPageStateChanged();
        // kSuccessMs later the box hides and the found amount returns to 0, so junkControl offers
        // "Scan Junk" again rather than a clean of the old figure.
        runAfter(kSuccessMs, guard, [c = guard.data()] {
            c->showJunkSuccess = false;
            c->junkFoundInGB = 0;
            c->notifyPageStateChanged();
        });
    };
    // Without a provider the clean finishes at once and still shows the success box.
    if (ctx.statsProvider) ctx.statsProvider->cleanJunkFiles(ctx.junkFoundInGB, cleaned);
    else cleaned();
}

void startModelHubScan(DashboardContext& ctx) {
    ctx.isScanningHF = true;
    ctx.notifyPageStateChanged();
    runAfter(kModelHubScanMs, &ctx, [c = &ctx] {
        // The new size reaches the page through the provider's size signal, which the page's
        // refresh follows; the busy flag is cleared either way.
        if (c->statsProvider) c->statsProvider->updateHuggingFaceCacheSize();
        c->isScanningHF = false;
        c->notifyPageStateChanged();
    });
}

void startModelHubPurge(DashboardContext& ctx) {
    ctx.isPurgingHF = true;
    ctx.notifyPageStateChanged();
    QPointer<DashboardContext> guard(&ctx);
    const auto finished = [guard](bool purged) {
        if (!guard) return;
        guard->isPurgingHF = false;
        // A refused purge touched nothing: no success is claimed.
        if (!purged) {
            guard->notifyPageStateChanged();
            return;
        }
        guard->showHFSuccess = true;
        guard->notifyPageStateChanged();
        runAfter(kSuccessMs, guard, [c = guard.data()] {
            c->showHFSuccess = false;
            c->notifyPageStateChanged();
        });
    };
    // With no provider the purge counts as refused: the busy flag clears and no success box
    // appears.
    if (ctx.statsProvider) ctx.statsProvider->purgeHuggingFaceCache(finished);
    else finished(false);
}

}  // namespace DiskActions

// ---- the storage card's bar

class DiskPage::UsageBar : public QWidget {
public:
    UsageBar() {
        setObjectName(QStringLiteral("diskUsageBar"));
        // With a height of 8 and a corner radius of 4 in paintEvent, the track and the fill get
        // fully rounded ends.
        setFixedHeight(8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setFraction(double f) {
        // Skips the repaint when the fraction is unchanged between samples.
        if (f == m_fraction) return;
        m_fraction = f;
        update();
    }
    // In pixels, from the current width: a 400 px bar at fraction 0.25 fills 100 px.
    double fillWidth() const { return width() * m_fraction; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        QPainterPath track;
        track.addRoundedRect(r, 4, 4);
        p.fillPath(track, faintAsShown(withOpacity(white(), 0.1), this));
        // At a fraction of 0 only the track is drawn.
        if (fillWidth() <= 0) return;
        QPainterPath fill;
        fill.addRoundedRect(QRectF(0, 0, fillWidth(), r.height()), 4, 4);
        p.fillPath(fill, blue());
    }

private:
    double m_fraction = 0;
};

// ---- pure figures

DiskPage::StorageFigures DiskPage::storageFigures(double diskUsed, double diskTotal) {
    StorageFigures f;
    // The fraction stays 0 unless the total is positive and both figures are finite, which keeps a
    // division by zero or NaN out of the percentage and the bar.
    double fraction = diskTotal > 0 && std::isfinite(diskTotal) && std::isfinite(diskUsed) ? diskUsed / diskTotal : 0.0;
    // Example: 250 used of 500 gives 0.5, so "50% Used" and a half-filled bar after the clamp
    // below.
    f.usedPercent = wholeNumberText(fraction * 100.0, QStringLiteral("0")) + QStringLiteral("% Used");
    f.fraction = std::clamp(fraction, 0.0, 1.0);
    f.capacity = format("%.1f GB", diskUsed) + QStringLiteral(" / ") + format("%.1f GB", diskTotal);
    // The written figure is derived, not read: 0.4 TB per GB used, so 250 GB used gives "100.0 TB
    // Written" beside a capacity of "250.0 GB / 500.0 GB".
    f.written = format("%.1f TB Written", 0.4 * diskUsed);
    return f;
}

QStringList DiskPage::tips() {
    return {QStringLiteral("🧹 Sweep Junk & Caches: Scan and sweep caches, log files, and Xcode DerivedData directories "
                           "to recover SSD space."),
            QStringLiteral("🧠 AI Hugging Face Sweeper: Scan and purge unused heavy AI model weights stored in your "
                           "local directory (~/.cache/huggingface/hub) to free tens of gigabytes of disk space.")};
}

// ---- the page

DiskPage::DiskPage(DashboardContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(&ctx), m_stats(ctx.statsProvider) {
    setObjectName(QStringLiteral("diskPage"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Cards stack top to bottom in build order: heading, junk card, persona section, storage card,
    // health line and tips.
    auto* page = vstack(20, insetsAll(kDefaultPadding));
    setLayout(page);

    auto* heading = following(new Text(QStringLiteral("Storage Management & Junk Cleaner"),
                                       systemFont(textStyleSpec(TextStyle::Title).pixelSize, QFont::Bold), white()),
                              MonitorParts::Role::White);
    page->addWidget(heading);

    // Junk sweep card.
    auto* junk = sweeperFrame();
    junk->setObjectName(QStringLiteral("junkCard"));
    auto* junkRow = hstack(kDefaultSpacing);
    auto* junkNames = vstack(5);
    junkNames->addWidget(following(
        new Text(QStringLiteral("System Junk & Cache Sweep"), kit::font(TextStyle::Headline), white()),
        MonitorParts::Role::White));
    auto* junkDescription = following(
        new Text(QStringLiteral("Scans cache folders, temporary logs, Xcode derived data, and redundant download files."),
                 kit::font(TextStyle::Caption), secondaryLabel()),
        MonitorParts::Role::Secondary);
    junkDescription->setWordWrap(true);
    junkNames->addWidget(junkDescription);
    junkRow->addLayout(junkNames, 1);
    m_junkBusyFill = busyLabel(m_junkBusyText);
    // m_junkBusy and m_junkBusyFill name the same widget: applyControl toggles its visibility
    // through one and recolours it through the other.
    m_junkBusy = m_junkBusyFill;
    junkRow->addWidget(m_junkBusy, 0, Qt::AlignVCenter);
    m_junkButton = actionButton(QStringLiteral("junkButton"));
    // The action follows the context, not the button text: a found amount means clean, otherwise
    // scan. Once evaluate has run, the button is hidden while either junk action is busy, so a
    // second start cannot be clicked then.
    connect(m_junkButton, &QAbstractButton::clicked, this, [this] {
        if (!m_ctx) return;
        if (m_ctx->junkFoundInGB > 0) DiskActions::startJunkClean(*m_ctx);
        else DiskActions::startJunkScan(*m_ctx);
    });
    junkRow->addWidget(m_junkButton, 0, Qt::AlignVCenter);
    junk->stack()->addLayout(junkRow);
    m_junkSuccess = successBox(QStringLiteral("checkmark.circle.fill"),
                               QStringLiteral("Successfully purged system junk and cache files! Reclaimed extra space."),
                               green());
    junk->stack()->addWidget(m_junkSuccess);
    page->addWidget(junk);

    // The persona's section.
    m_personaHolder = wrap(vstack(20));
    page->addWidget(m_personaHolder);

    // Storage card.
    auto* storage = new Card(withOpacity(white(), 0.05), 12, insetsAll(kDefaultPadding), 10);
    storage->setObjectName(QStringLiteral("storageCard"));
    auto* driveRow = hstack(kDefaultSpacing);
    driveRow->addWidget(
        following(new SymbolView(QStringLiteral("internaldrive"), 13, white()), MonitorParts::Role::Primary));
    driveRow->addWidget(following(new Text(QStringLiteral("Macintosh HD"), kit::font(TextStyle::Headline), white()),
                                  MonitorParts::Role::Primary));
    driveRow->addStretch(1);
    driveRow->addWidget(following(new Text(QStringLiteral("SSD"), kit::font(TextStyle::Body), secondaryLabel()),
                                  MonitorParts::Role::Secondary));
    storage->stack()->addLayout(driveRow);
    m_bar = new UsageBar;
    storage->stack()->addWidget(m_bar);
    auto* usage = hstack(kDefaultSpacing);
    m_usedPercent = following(new Text(QString(), kit::font(TextStyle::Caption), secondaryLabel()),
                              MonitorParts::Role::Secondary);
    m_capacity = following(new Text(QString(), kit::font(TextStyle::Caption), secondaryLabel()),
                           MonitorParts::Role::Secondary);
    usage->addWidget(m_usedPercent);
    usage->addStretch(1);
    usage->addWidget(m_capacity);
    storage->stack()->addLayout(usage);
    storage->stack()->addSpacing(8);
    storage->stack()->addWidget(new Divider);
    storage->stack()->addSpacing(8);
    storage->stack()->addWidget(following(
        new Text(QStringLiteral("SSD Wear Level (TBW)"), kit::font(TextStyle::Headline), white()),
        MonitorParts::Role::Primary));
    auto* wear = hstack(kDefaultSpacing);
    m_written = new Text(QString(), kit::font(TextStyle::Title3), orange());
    wear->addWidget(m_written);
    wear->addStretch(1);
    wear->addWidget(new Text(QStringLiteral("Est. Life: 99%"), kit::font(TextStyle::Body), green()));
    storage->stack()->addLayout(wear);
    storage->stack()->addWidget(following(new Text(QStringLiteral("Minimal swap wear detected. System health is optimal."),
                                                   kit::font(TextStyle::Caption), secondaryLabel()),
                                          MonitorParts::Role::Secondary));
    page->addWidget(storage);

    page->addWidget(new Text(QStringLiteral("SMART Status: Healthy"), kit::font(TextStyle::Subheadline), green()));
    page->addWidget(new ActionTipsView(QStringLiteral("Active Disk Optimization Tips"), tips()));
    page->addStretch(1);

    // Every source followed below feeds this one refresh object, which runs evaluate.
    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    m_refresh->follow(&ctx, &DashboardContext::pageStateChanged);
    for (auto sig : {&SystemStatsProvider::diskUsedChanged, &SystemStatsProvider::diskTotalChanged,
                     &SystemStatsProvider::huggingFaceCacheSizeInGBChanged})
        m_refresh->follow(m_stats.data(), sig);
    m_refresh->followSettings({SettingKeys::WorkspacePersona});
    if (ctx.themeManager)
        connect(ctx.themeManager, &ThemeManager::currentThemeChanged, this, [this] {
            m_personaBuilt = false;  // the model-hub card's accent parts are rebuilt
            m_refresh->schedule();
        });
    // Headline and secondary texts take the light scheme's colours under "Light".
    MonitorParts::followScheme(this, ctx.themeManager);
    // Fills every figure and control right away, so the page shows no empty texts before its first
    // signal.
    refresh();
}

void DiskPage::refresh() { m_refresh->now(); }

void DiskPage::rebuildPersonaSection() {
    // The holder was made from a vstack, so the cast holds.
    auto* layout = static_cast<QVBoxLayout*>(m_personaHolder->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once because deleteLater only deletes on a later pass of the event loop;
            // without hiding, the old cards would stay visible until then.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The pointers are cleared before any new card is made, so evaluate and the accessors never
    // reach a widget queued for deletion; when no hub card is built, evaluate skips that card.
    m_hubCard = nullptr;
    m_hubBusy = nullptr;
    m_hubButton = nullptr;
    m_hubSuccess = nullptr;
    m_sweeper = nullptr;
    m_persona = WorkspacePersona::current();
    m_personaBuilt = true;
    BuildCacheService* cache = m_ctx ? m_ctx->buildCache : nullptr;

    // Only the AI engineer persona gets the model-hub card; every persona gets the cache sweeper
    // card below.
    if (m_persona == WorkspacePersona::aiEngineer) {
        // The accent is baked into the pill and the success box here, which is why a theme change
        // forces this rebuild.
        const QColor accent = accentOf(m_ctx);
        auto* hub = sweeperFrame();
        hub->setObjectName(QStringLiteral("modelHubCard"));
        auto* row = hstack(kDefaultSpacing);
        auto* names = vstack(5);
        auto* titleRow = hstack(kDefaultSpacing);
        // The title wraps when the busy label beside the texts leaves too
        // little room, so the page never grows wider during a purge.
        auto* title = new Text(QStringLiteral("Hugging Face Model Cache Sweeper"), kit::font(TextStyle::Headline), white());
        title->setObjectName(QStringLiteral("modelHubTitle"));
        title->setWrapWhenNarrow(true);
        titleRow->addWidget(following(title, MonitorParts::Role::White));
        titleRow->addWidget(new Pill(QStringLiteral("AI Local Hub"), systemFont(10, QFont::Bold), accent,
                                     withOpacity(accent, 0.2), insetsHV(6, 2), 4));
        titleRow->addStretch(1);
        names->addLayout(titleRow);
        names->addWidget(following(new MarkdownText(QStringLiteral("Scans and purges cached model weights located in "
                                                                   "`~/.cache/huggingface/hub` to recover massive disk "
                                                                   "space."),
                                                    kit::font(TextStyle::Caption), secondaryLabel()),
                                   MonitorParts::Role::Secondary));
        row->addLayout(names, 1);
        m_hubBusyFill = busyLabel(m_hubBusyText);
        m_hubBusy = m_hubBusyFill;
        row->addWidget(m_hubBusy, 0, Qt::AlignVCenter);
        m_hubButton = actionButton(QStringLiteral("modelHubButton"));
        connect(m_hubButton, &QAbstractButton::clicked, this, [this] {
            if (!m_ctx) return;
            if (m_stats && m_stats->huggingFaceCacheSizeInGB() > 0) DiskActions::startModelHubPurge(*m_ctx);
            else DiskActions::startModelHubScan(*m_ctx);
        });
        row->addWidget(m_hubButton, 0, Qt::AlignVCenter);
        hub->stack()->addLayout(row);
        m_hubSuccess = successBox(
            QStringLiteral("sparkles"),
            QStringLiteral("Hugging Face model cache cleared successfully! Unified memory and storage fully optimized."),
            accent);
        hub->stack()->addWidget(m_hubSuccess);
        layout->addWidget(hub);
        m_hubCard = hub;
    }
    // Receives the build cache service, which is null when there is no context or the context has
    // none.
    m_sweeper = new CacheSweeperCard(m_persona, cache);
    layout->addWidget(m_sweeper);
    // The new cards' texts take the page's scheme now that they are on it.
    MonitorParts::recolor(m_personaHolder, colorScheme(this));
    // The recorded controls are cleared so nothing from the old cards remains; evaluate sets them
    // again right after this returns.
    m_junkShown = {};
    m_hubShown = {};
}

void DiskPage::applyControl(const DiskActions::Control& c, QWidget* busy, Text* busyText, RoundedRect* busyFill,
                            FilledButton* button) {
    // Tint and backdrop are read from the theme on every call, so a theme change recolours the
    // controls on the next evaluate.
    const QColor tint = tintColor(c.tint, accentOf(m_ctx));
    const QColor backdrop = pageBackdrop(m_ctx);
    // A Control of kind None hides both widgets, which is how a success box takes the control's
    // place.
    busy->setVisible(c.kind == DiskActions::ControlKind::Busy);
    button->setVisible(c.kind == DiskActions::ControlKind::Button);
    if (c.kind == DiskActions::ControlKind::Busy) {
        busyText->setText(c.text);
        busyFill->setFill(withOpacity(tint, 0.5));
        // White at 80 %, or dark where that does not read on the fill.
        const QColor label = readableForeground(withOpacity(white(), 0.8), withOpacity(tint, 0.5), backdrop);
        busyText->setColor(label);
        if (auto* spinner = busyFill->findChild<Spinner*>()) spinner->setColor(label);
    } else if (c.kind == DiskActions::ControlKind::Button) {
        button->setText(c.text);
        button->setSymbol(c.symbol);
        button->setTint(tint);
        button->setTextColor(readableForeground(white(), tint, backdrop));
        // The text can change length, as from "Scan Junk" to "Clean 5.13 GB", so the layout is
        // asked to resize the button.
        button->updateGeometry();
    }
}

void DiskPage::evaluate() {
    // A context that is gone leaves the page as it was.
    if (!m_ctx) return;
    // Rebuilds on the first run, after a theme change, and when the persona setting names a
    // different persona than the one built.
    if (!m_personaBuilt || WorkspacePersona::current() != m_persona) rebuildPersonaSection();
    const DashboardContext& ctx = *m_ctx;

    m_junkShown = DiskActions::junkControl(ctx);
    applyControl(m_junkShown, m_junkBusy, m_junkBusyText, m_junkBusyFill, m_junkButton);
    m_junkSuccess->setVisible(ctx.showJunkSuccess);

    // m_hubCard is null for other personas, and the recorded hub control then stays empty.
    if (m_hubCard) {
        m_hubShown = DiskActions::modelHubControl(ctx, m_stats ? m_stats->huggingFaceCacheSizeInGB() : 0.0);
        applyControl(m_hubShown, m_hubBusy, m_hubBusyText, m_hubBusyFill, m_hubButton);
        m_hubSuccess->setVisible(ctx.showHFSuccess);
    } else {
        m_hubShown = {};
    }

    // Without a provider both figures are 0, which storageFigures turns into "0% Used" and an
    // empty bar.
    const double used = m_stats ? m_stats->diskUsed() : 0.0;
    const double total = m_stats ? m_stats->diskTotal() : 0.0;
    m_storageShown = storageFigures(used, total);
    m_bar->setFraction(m_storageShown.fraction);
    m_usedPercent->setText(m_storageShown.usedPercent);
    m_capacity->setText(m_storageShown.capacity);
    m_written->setText(m_storageShown.written);
}

DiskActions::Control DiskPage::junkControlShown() const { return m_junkShown; }
DiskActions::Control DiskPage::modelHubControlShown() const { return m_hubShown; }
// isHidden reads the widget's own flag, so the answer holds even while the page itself is not on
// screen.
bool DiskPage::junkSuccessShown() const { return !m_junkSuccess->isHidden(); }
// There is no hub success box without a model-hub card, and this then reports false.
bool DiskPage::modelHubSuccessShown() const { return m_hubSuccess && !m_hubSuccess->isHidden(); }
bool DiskPage::hasModelHubCard() const { return m_hubCard != nullptr; }
QString DiskPage::usedPercentText() const { return m_usedPercent->text(); }
QString DiskPage::capacityText() const { return m_capacity->text(); }
QString DiskPage::writtenText() const { return m_written->text(); }
double DiskPage::barFillWidth() const { return m_bar->fillWidth(); }

// Built without a parent; the caller takes ownership, as with every route's factory.
QWidget* makeDiskPage(DashboardContext& ctx) { return new DiskPage(ctx); }

}  // namespace vigil
