/*
 * Builds the "AI Models" page in a scrolling column: a header, the loaded-model card, the
 * suspended-process notice, the AI/ML process card and a deduplicator card holding a total, two
 * cache rows and a "Deduplicate" button. evaluate reads both cache sizes from BuildCacheService,
 * using 0 when there is no service, fills the total and the rows, and recolours the page.
 * m_refresh runs it once at construction and again on either cache-size signal or a theme change.
 * deduplicate and applyBusy share m_isPurgingCache, which keeps the button disabled and showing a
 * spinner until a timer clears it.
 */
#include "ui/dashboard/AIModelsView.h"

#include <QTimer>

#include "services/BuildCacheService.h"
#include "services/LocalAIService.h"
#include "services/ThemeManager.h"
#include "ui/ai/LoadedModelList.h"
#include "ui/ai/MLProcessList.h"
#include "ui/ai/SuspendedProcessNotice.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/dashboard_pages.h"

namespace vigil {

using namespace kit;

// The path stays literal text with "~" unexpanded; this same string is shown in the cache row and
// passed to purgeCache.
const QString& AIModelsView::huggingFacePath() {
    static const QString path = QStringLiteral("~/.cache/huggingface");
    return path;
}

const QString& AIModelsView::ollamaPath() {
    static const QString path = QStringLiteral("~/.ollama/models");
    return path;
}

// The label and path are stacked at the left; a stretch pushes the size to the right edge, centred
// vertically.
CacheRowSmall::CacheRowSmall(const QString& label, const QString& path, const QString& size, QWidget* parent)
    : RoundedRect(withOpacity(white(), 0.02), 6, parent) {
    auto* row = hstack(kDefaultSpacing, insetsAll(6));
    setLayout(row);
    auto* texts = vstack(2);
    m_label = roleText(label, systemFont(11, QFont::DemiBold), LabelRole::Primary);
    m_path = roleText(path, systemFont(8, QFont::Normal, FontDesign::Monospaced), LabelRole::Secondary);
    texts->addWidget(m_label);
    texts->addWidget(m_path);
    row->addLayout(texts);
    row->addStretch(1);
    m_size = roleText(size, systemFont(10, QFont::Bold, FontDesign::Monospaced), LabelRole::Primary);
    row->addWidget(m_size, 0, Qt::AlignVCenter);
}

namespace {
// Every card on the page uses this frame: 4% white, corner radius 12, 12-point insets and 10-point
// spacing.
Card* pageCard() { return new Card(withOpacity(white(), 0.04), 12, insetsAll(12), 10); }

void addPadded(QVBoxLayout* col, QWidget* w) {
    auto* box = hstack(0, insets(0, 10, 0, 10));
    box->addWidget(w);
    col->addLayout(box);
}
}  // namespace

AIModelsView::AIModelsView(const AIWorkspace& services, QWidget* parent) : QWidget(parent), m_services(services) {
    setObjectName(QStringLiteral("aiModelsPage"));
    m_scroll = aiPageScroll(this);
    QVBoxLayout* col = m_scroll->stack();
    aiPageHeader(col, &m_symbol, &m_title, QStringLiteral("shippingbox.fill"), QStringLiteral("AI MODELS & SYSTEM CACHE"));

    auto* modelsCard = pageCard();
    m_models = new LoadedModelList(AIHost::Page, services.ai, services.theme);
    modelsCard->stack()->addWidget(m_models);
    addPadded(col, modelsCard);

    // Absent (and taking no room) while no listed AI/ML process is frozen.
    m_notice = new SuspendedProcessNotice(services.processMonitor, insets(0, 10, 0, 10));
    // The notice gets its 10-point side insets through its own constructor, not through addPadded.
    col->addWidget(m_notice);

    auto* processCard = pageCard();
    m_processes = new MLProcessList(AIHost::Page, services.processMonitor, services.theme);
    processCard->stack()->addWidget(m_processes);
    addPadded(col, processCard);

    auto* dedupCard = pageCard();
    auto* top = hstack();
    auto* figures = vstack(2);
    m_dedupTitle = aiSectionTitle(QStringLiteral("LOCAL MODEL & CACHE DEDUPLICATOR"));
    // The total and both row sizes start empty, and the first evaluate fills them before the page
    // is shown.
    m_total = roleText(QString(), systemFont(16, QFont::DemiBold), LabelRole::Primary);
    figures->addWidget(m_dedupTitle);
    figures->addWidget(m_total);
    top->addLayout(figures);
    top->addStretch(1);
    m_dedup = new TintedButton;
    m_dedup->setObjectName(QStringLiteral("deduplicateButton"));
    m_dedup->setSymbol(QStringLiteral("trash.fill"), 9);
    m_dedup->setLabelText(QStringLiteral("Deduplicate"), systemFont(9, QFont::Bold));
    m_dedup->setForeground(red());
    m_dedup->setFill(withOpacity(red(), 0.12));
    m_dedup->setPadding(QMargins(8, 4, 8, 4));
    m_dedup->setCornerRadius(6);
    // The spinner is parented to the button and stays hidden; applyBusy installs it as the
    // button's leading widget only while busy.
    m_spinner = new Spinner(m_dedup);
    m_spinner->setFixedSize(10, 10);
    m_spinner->setScale(0.3125);
    m_spinner->hide();
    top->addWidget(m_dedup, 0, Qt::AlignVCenter);
    dedupCard->stack()->addLayout(top);
    auto* rows = vstack(6);
    m_hfRow = new CacheRowSmall(QStringLiteral("Hugging Face Hub Weights"), huggingFacePath(), QString());
    m_ollamaRow = new CacheRowSmall(QStringLiteral("Ollama Model Registries"), ollamaPath(), QString());
    rows->addWidget(m_hfRow);
    rows->addWidget(m_ollamaRow);
    dedupCard->stack()->addLayout(rows);
    addPadded(col, dedupCard);
    col->addStretch(1);
    // Two things stop repeat presses during the busy window: the button is disabled, and
    // deduplicate checks the flag itself.
    connect(m_dedup, &QAbstractButton::clicked, this, &AIModelsView::deduplicate);

    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    m_refresh->follow(services.buildCache, &BuildCacheService::huggingfaceCacheSizeGBChanged);
    m_refresh->follow(services.buildCache, &BuildCacheService::ollamaCacheSizeGBChanged);
    m_refresh->follow(services.theme, &ThemeManager::currentThemeChanged);
    m_refresh->now();
    // At this point m_isPurgingCache is false, so the button is enabled and has no leading
    // spinner.
    applyBusy();
}

void AIModelsView::evaluate() {
    m_symbol->setColor(aiAccent(m_services.theme));
    BuildCacheService* cache = m_services.buildCache;
    // The total adds the raw figures before rounding, so it can differ from the two rounded row
    // values: 1.04 and 1.04 show "1.0 GB" each, but the total is "2.1 GB Cached". With no cache
    // service, the total is "0.0 GB Cached".
    const double hf = cache ? cache->huggingfaceCacheSizeGB() : 0;
    const double ollama = cache ? cache->ollamaCacheSizeGB() : 0;
    m_total->setText(totalText(hf, ollama));
    m_hfRow->setSize(cacheSizeText(hf));
    m_ollamaRow->setSize(cacheSizeText(ollama));
    applyLabelScheme(this, aiScheme(AIHost::Page, m_services.theme));
}

void AIModelsView::deduplicate() {
    // A second press during the busy window returns here, so it neither purges again nor starts a
    // second timer.
    if (m_isPurgingCache) return;
    m_isPurgingCache = true;
    applyBusy();
    // The two figures drop to zero at once (nothing is deleted); only the busy
    // form waits.
    if (BuildCacheService* cache = m_services.buildCache) {
        // The two purges run in a fixed order, Hugging Face first. With no cache service, only the
        // busy state is shown.
        cache->purgeCache(huggingFacePath());
        cache->purgeCache(ollamaPath());
    }
    // The page may be left during the wait: the reset is dropped with it.
    QTimer::singleShot(kBusyResetMs, this, [this] {
        m_isPurgingCache = false;
        applyBusy();
    });
}

// The button's enabled state and its spinner both come from the flag alone, so this can be called
// at any time to bring them in line.
void AIModelsView::applyBusy() {
    m_dedup->setEnabled(!m_isPurgingCache);
    m_dedup->setLeadingWidget(m_isPurgingCache ? m_spinner : nullptr);
}

QWidget* makeAIModelsPage(DashboardContext& ctx) {
    AIWorkspace s;
    s.stats = ctx.statsProvider;
    s.processMonitor = ctx.processMonitor;
    // The AI service is always the shared instance; buildCache and theme fall back to shared
    // instances only when the context has none, and stats and processMonitor are copied as they
    // are.
    s.ai = &LocalAIService::shared();
    s.buildCache = ctx.buildCache ? ctx.buildCache : &BuildCacheService::shared();
    s.theme = ctx.themeManager ? ctx.themeManager : &ThemeManager::shared();
    return new AIModelsView(s);
}

}  // namespace vigil
