/*
 * Builds the Caches sub-tab as three sections stacked in one column and keeps them in step with
 * the AI, build-cache and theme services. The constructor lays out every widget first, then ties
 * the services' change signals to a CoalescedRefresh whose callback is evaluate. Each evaluate
 * reads the services afresh and pushes figures, accent colours and row lists into the widgets.
 * Model files and toolchain versions live in KeyedRows fed with keys from TextKeys, built by a
 * factory lambda or refilled by an update lambda. Delete and purge buttons only forward a path or
 * a click to the owning service.
 */
#include "ui/ai/CachesSubTab.h"

#include <limits>

#include "services/BuildCacheService.h"
#include "services/LocalAIService.h"
#include "services/ThemeManager.h"

namespace vigil {

using namespace kit;

namespace {
// Bytes in one binary gigabyte (1024³); every GB figure here divides by it, so 1073741824 bytes
// reads as 1.0, not 1.07.
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
}  // namespace

// ------------------------------------------------------------------ rules

QString CachesSubTab::modelTotalText(const QList<ModelCacheFile>& files) {
    // Sums with a checked add: when an addition would overflow, the sum jumps to the qint64
    // maximum for a positive size or the minimum for a negative one instead of wrapping. For
    // example, three 1 GiB files give 3221225472 bytes, which formats as "3.0 GB Total"; an empty
    // list gives "0.0 GB Total".
    qint64 sum = 0;
    for (const auto& f : files) {
        qint64 next = 0;
        if (__builtin_add_overflow(sum, f.size, &next))
            next = f.size > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
        sum = next;
    }
    return format("%.1f GB Total", static_cast<double>(sum) / kGiB);
}

// Model files and build caches show two decimals of GiB: 1610612736 bytes reads "1.50 GB", and
// zero reads "0.00 GB".
QString CachesSubTab::modelFileSizeText(qint64 bytes) { return format("%.2f GB", static_cast<double>(bytes) / kGiB); }
QString CachesSubTab::buildCacheSizeText(qint64 bytes) { return format("%.2f GB", static_cast<double>(bytes) / kGiB); }
// Toolchains show one decimal of MiB instead: 52428800 bytes reads "50.0 MB".
QString CachesSubTab::toolchainSizeText(qint64 bytes) {
    return format("%.1f MB", static_cast<double>(bytes) / 1024.0 / 1024.0);
}

QColor CachesSubTab::typeChipColor(const QString& type, const QColor& accent) {
    return type == QLatin1String("Ollama") ? blue() : accent;
}

QColor CachesSubTab::managerChipColor(const QString& manager, const QColor& accent) {
    if (manager == QLatin1String("mise")) return accent;
    if (manager == QLatin1String("nvm")) return blue();
    return green();
}

// ------------------------------------------------------------------- rows

ModelFileRow::ModelFileRow(QWidget* parent) : RoundedRect(withOpacity(white(), 0.02), 8, parent) {
    m_name = roleText(QString(), systemFont(11, QFont::DemiBold), LabelRole::Primary);
    m_name->setElideMode(Qt::ElideRight);
    m_chip = aiChip(QString(), systemFont(7, QFont::Bold), blue(), 3);
    m_chip->setElideMode(Qt::ElideRight);  // the file's type comes from its name
    // The returned layout's text column takes the path line below the name and chip, and its row
    // takes the size figure and then the delete button.
    const RowCardLayout l = aiRowCardLayout(this, 2, m_name, m_chip);
    m_pathLabel = roleText(QString(), systemFont(8, QFont::Normal, FontDesign::Monospaced), LabelRole::Secondary);
    m_pathLabel->setElideMode(Qt::ElideRight);
    l.texts->addWidget(m_pathLabel);
    m_size = roleText(QString(), systemFont(10, QFont::DemiBold, FontDesign::Monospaced), LabelRole::Primary);
    addRowFigure(l.row, m_size);
    m_delete = aiRedIconButton(QStringLiteral("trash.fill"), QStringLiteral("deleteButton"));
    m_delete->setFrame(QSize(22, 22));
    l.row->addWidget(m_delete, 0, Qt::AlignVCenter);
    // The lambda reads m_path when clicked, not when connected, so a row that setFile has since
    // refilled asks to delete its current file; the row itself deletes nothing.
    connect(m_delete, &QAbstractButton::clicked, this, [this] { emit deleteRequested(m_path); });
}

// Refills every label from one file record and can run any number of times on the same row; the
// sub-tab's update lambda calls it on rows it already holds.
void ModelFileRow::setFile(const ModelCacheFile& file, const QColor& accent) {
    m_path = file.path;
    m_name->setText(file.name);
    fitWidthToText(m_name);
    m_chip->setText(file.type);
    setChipColor(m_chip, CachesSubTab::typeChipColor(file.type, accent));
    m_pathLabel->setText(file.path);
    m_size->setText(CachesSubTab::modelFileSizeText(file.size));
}

ToolchainRow::ToolchainRow(QWidget* parent) : RoundedRect(withOpacity(white(), 0.02), 8, parent) {
    m_title = roleText(QString(), systemFont(11, QFont::DemiBold), LabelRole::Primary);
    // Unlike the model row's name, the title wraps at any character instead of being elided, so a
    // long name and version stay whole.
    m_title->setWrapAnywhere(true);
    m_chip = aiChip(QString(), systemFont(7, QFont::Bold), blue(), 4);
    m_chip->setElideMode(Qt::ElideRight);
    const RowCardLayout l = aiRowCardLayout(this, 1, m_title, m_chip);
    m_pathLabel = roleText(QString(), systemFont(8, QFont::Normal, FontDesign::Monospaced), LabelRole::Secondary);
    m_pathLabel->setElideMode(Qt::ElideRight);
    l.texts->addWidget(m_pathLabel);
    m_size = roleText(QString(), systemFont(10, QFont::Normal, FontDesign::Monospaced), LabelRole::Secondary);
    addRowFigure(l.row, m_size);
    m_delete = aiRedIconButton(QStringLiteral("trash"), QStringLiteral("deleteButton"));
    m_delete->setPadding(insetsAll(6));
    l.row->addWidget(m_delete, 0, Qt::AlignVCenter);
    connect(m_delete, &QAbstractButton::clicked, this, [this] { emit deleteRequested(m_path); });
}

void ToolchainRow::setEntry(const SDKVersionInfo& entry, const QColor& accent) {
    m_path = entry.path;
    // toolchainTitle joins name and version with one space: name "python" and version "3.12.1"
    // give "python 3.12.1".
    m_title->setText(CachesSubTab::toolchainTitle(entry));
    fitWidthToText(m_title);
    m_chip->setText(entry.manager);
    setChipColor(m_chip, CachesSubTab::managerChipColor(entry.manager, accent));
    m_pathLabel->setText(entry.path);
    m_size->setText(CachesSubTab::toolchainSizeText(entry.sizeBytes));
}

// ---------------------------------------------------------------- sub-tab

namespace {
// Builds one build-cache tile and returns its parts in a CacheTile, so the constructor can wire
// the purge button and evaluate can set the figure. The tile is created without a parent and gets
// one once its layout is installed under the sub-tab. The figure stays empty until the first
// evaluate.
CacheTile makeTile(const QString& label, const QString& buttonText) {
    CacheTile t;
    auto* tile = new RoundedRect(withOpacity(white(), 0.02), 8);
    auto* col = vstack(4, insetsAll(10));
    tile->setLayout(col);
    t.label = roleText(label, systemFont(10, QFont::Medium), LabelRole::Primary);
    t.figure = roleText(QString(), systemFont(14, QFont::Bold, FontDesign::Rounded), LabelRole::Primary);
    t.purge = new TintedButton;
    t.purge->setObjectName(QStringLiteral("purgeButton"));
    t.purge->setLabelText(buttonText, systemFont(9, QFont::Bold));
    t.purge->setPadding(QMargins(8, 4, 8, 4));
    t.purge->setCornerRadius(6);
    col->addWidget(t.label, 0, Qt::AlignLeft);
    col->addWidget(t.figure, 0, Qt::AlignLeft);
    col->addWidget(t.purge, 0, Qt::AlignLeft);
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    t.tile = tile;
    return t;
}
}  // namespace

CachesSubTab::CachesSubTab(const AIWorkspace& services, QWidget* parent) : QWidget(parent), m_services(services) {
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("cachesSubTab"));
    auto* col = vstack(14);
    setLayout(col);

    // Model cache cleaner.
    auto* models = vstack(8, insets(0, 10, 0, 10));
    auto* modelsHeader = hstack();
    modelsHeader->addWidget(aiSectionTitle(QStringLiteral("LOCAL MODEL CACHE CLEANER")));
    modelsHeader->addStretch(1);
    m_total = new Text(QString(), systemFont(8, QFont::Bold), blue());
    modelsHeader->addWidget(m_total);
    models->addLayout(modelsHeader);
    m_modelsEmpty = aiEmptyLine(roleText(QStringLiteral("Model cache is completely clean"), systemFont(10), LabelRole::Secondary), 12);
    models->addWidget(m_modelsEmpty);
    m_modelRows = new KeyedRows(6);
    models->addWidget(m_modelRows);
    col->addLayout(models);

    // Build cache cleaner.
    auto* build = vstack(10, insets(0, 10, 0, 10));
    auto* buildHeader = hstack();
    m_buildSymbol = new SymbolView(QStringLiteral("folder.fill"), 12, blue());
    buildHeader->addWidget(m_buildSymbol);
    buildHeader->addWidget(aiSectionTitle(QStringLiteral("BUILD CACHE CLEANER")));
    buildHeader->addStretch(1);
    build->addLayout(buildHeader);
    auto* tiles = hstack(12);
    m_xcode = makeTile(QStringLiteral("Xcode DerivedData"), QStringLiteral("Purge Xcode"));
    m_spm = makeTile(QStringLiteral("Swift Packages"), QStringLiteral("Purge SPM"));
    tiles->addWidget(m_xcode.tile, 1);
    tiles->addWidget(m_spm.tile, 1);
    build->addLayout(tiles);
    col->addLayout(build);
    // The purge lambdas capture a QPointer taken here, so a click after the build-cache service is
    // destroyed does nothing.
    QPointer<BuildCacheService> cache = services.buildCache;
    connect(m_xcode.purge, &QAbstractButton::clicked, this, [cache] {
        if (cache) cache->purgeDerivedData();
    });
    connect(m_spm.purge, &QAbstractButton::clicked, this, [cache] {
        if (cache) cache->purgeSPMCache();
    });

    // Redundant toolchain auditor.
    auto* sdk = vstack(8, insets(0, 10, 0, 10));
    auto* sdkHeader = hstack();
    m_sdkSymbol = new SymbolView(QStringLiteral("shippingbox.circle.fill"), 12, blue());
    sdkHeader->addWidget(m_sdkSymbol);
    sdkHeader->addWidget(aiSectionTitle(QStringLiteral("REDUNDANT SDK RUNTIME AUDITOR")));
    sdkHeader->addStretch(1);
    sdk->addLayout(sdkHeader);
    m_sdkEmpty =
        aiEmptyLine(roleText(QStringLiteral("No redundant developer toolchains found"), systemFont(9), LabelRole::Secondary), 8);
    sdk->addWidget(m_sdkEmpty);
    m_sdkRows = new KeyedRows(6);
    sdk->addWidget(m_sdkRows);
    col->addLayout(sdk);
    col->addStretch(1);

    // m_refresh is created only after every widget that evaluate writes to exists. refresh() runs
    // last, so the sections are filled at once instead of waiting for the first followed signal.
    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    m_refresh->follow(services.ai, &LocalAIService::cachedModelFilesChanged);
    m_refresh->follow(services.buildCache, &BuildCacheService::derivedDataSizeChanged);
    m_refresh->follow(services.buildCache, &BuildCacheService::spmCacheSizeChanged);
    m_refresh->follow(services.buildCache, &BuildCacheService::foundSDKVersionsChanged);
    m_refresh->follow(services.theme, &ThemeManager::currentThemeChanged);
    refresh();
}

void CachesSubTab::refresh() { m_refresh->now(); }

// One accent is read per pass and handed to all three sections, so every chip, symbol, figure and
// button matches the same theme. Without a build-cache service both tiles read "0.00 GB" and the
// toolchain list comes out empty.
void CachesSubTab::evaluate() {
    const QColor accent = aiAccent(m_services.theme);
    evaluateModels(accent);

    BuildCacheService* cache = m_services.buildCache;
    m_buildSymbol->setColor(accent);
    m_xcode.figure->setText(buildCacheSizeText(cache ? cache->derivedDataSize() : 0));
    m_spm.figure->setText(buildCacheSizeText(cache ? cache->spmCacheSize() : 0));
    for (TintedButton* b : {m_xcode.purge, m_spm.purge}) {
        b->setForeground(accent);
        b->setFill(withOpacity(accent, 0.15));
    }
    evaluateToolchains(accent);
}

// A missing AI service counts as no files, which shows the clean-cache line and hides the list.
// The files' paths are the keys handed through m_modelKeys to the row list.
void CachesSubTab::evaluateModels(const QColor& accent) {
    const QList<ModelCacheFile> files = m_services.ai ? m_services.ai->cachedModelFiles() : QList<ModelCacheFile>();
    m_total->setText(modelTotalText(files));
    m_total->setColor(accent);
    QStringList paths;
    for (const auto& f : files) paths << f.path;
    QPointer<LocalAIService> ai = m_services.ai;
    m_modelRows->sync(
        m_modelKeys.keysFor(paths),
        [&](int i) -> QWidget* {
            auto* row = new ModelFileRow;
            row->setFile(files[i], accent);
            connect(row, &ModelFileRow::deleteRequested, this, [ai](const QString& path) {
                if (ai) ai->purgeModelCacheFile(path);
            });
            return row;
        },
        [&](QWidget* w, int i) { static_cast<ModelFileRow*>(w)->setFile(files[i], accent); });
    m_modelRows->setVisible(!files.isEmpty());
    m_modelsEmpty->setVisible(files.isEmpty());
}

// Toolchain rows are keyed by each entry's id() rather than its path, while the delete request
// still carries the path.
void CachesSubTab::evaluateToolchains(const QColor& accent) {
    m_sdkSymbol->setColor(accent);
    BuildCacheService* cache = m_services.buildCache;
    const QList<SDKVersionInfo> entries = cache ? cache->foundSDKVersions() : QList<SDKVersionInfo>();
    QStringList ids;
    for (const auto& e : entries) ids << e.id();
    QPointer<BuildCacheService> service = cache;
    m_sdkRows->sync(
        m_sdkKeys.keysFor(ids),
        [&](int i) -> QWidget* {
            auto* row = new ToolchainRow;
            row->setEntry(entries[i], accent);
            connect(row, &ToolchainRow::deleteRequested, this, [service](const QString& path) {
                if (service) service->purgeSDKVersion(path);
            });
            return row;
        },
        [&](QWidget* w, int i) { static_cast<ToolchainRow*>(w)->setEntry(entries[i], accent); });
    m_sdkRows->setVisible(!entries.isEmpty());
    m_sdkEmpty->setVisible(entries.isEmpty());
}

}  // namespace vigil
