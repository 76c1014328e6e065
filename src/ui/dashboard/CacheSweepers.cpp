/*
 * Builds the Disk page's cache sweeper cards and their rows. folderEntry turns a pair of
 * BuildCacheService getter and purge member functions into an Entry, and the static entry tables
 * feed buildList, which makes one CacheRow per entry in the same order as m_entries. Whenever any
 * of the service's size signals fires, evaluate re-reads every entry's size and pushes it into its
 * row, or, on the aiEngineer card, rewrites the purge button's text. Each CacheRow keeps only its
 * size and a busy flag, and sync derives from them which of button, spinner and "Clean" pill
 * shows. purgeInOrder chains purges through their done callbacks.
 */
#include "ui/dashboard/CacheSweepers.h"

#include "core/main_thread.h"
#include "services/BuildCacheService.h"
#include "ui/dashboard/monitor_page_parts.h"
#include "ui/kit/kit.h"

namespace vigil {

using namespace kit;

namespace {

using Service = BuildCacheService;

// The member pointers are captured by value, so each Entry holds its own getter and purge. The
// purge closure passes done on to the service, which is what lets purgeInOrder wait for one folder
// before starting the next.
CacheSweeperCard::Entry folderEntry(const char* title, qint64 (Service::*size)() const,
                                    void (Service::*purge)(Service::Done)) {
    return {QString::fromUtf8(title), [size](const Service& s) { return (s.*size)(); },
            [purge](Service& s, std::function<void()> done) { (s.*purge)(std::move(done)); }};
}

// A badge beside a card title: bold 10 pt text on its colour at 20 %.
Pill* titleBadge(const QString& text, const QColor& color) {
    return new Pill(text, systemFont(10, QFont::Bold), color, withOpacity(color, 0.2), insetsHV(6, 2), 4);
}

}  // namespace

// ---- CacheRow

CacheRow::CacheRow(const QString& title, qint64 size, std::function<void()> purgeAction, QWidget* parent)
    : RoundedRect(withOpacity(white(), 0.02), 6, parent), m_size(size), m_purgeAction(std::move(purgeAction)) {
    auto* row = hstack(kDefaultSpacing, insets(6, 10, 6, 10));
    setLayout(row);
    auto* names = vstack(2);
    m_title = new Text(title, systemFont(13, QFont::Medium), white());
    MonitorParts::tag(m_title, MonitorParts::Role::White);
    m_sizeText = new Text(QString(), systemFont(11), secondaryLabel());
    MonitorParts::tag(m_sizeText, MonitorParts::Role::Secondary);  // follows the page's scheme
    names->addWidget(m_title);
    names->addWidget(m_sizeText);
    row->addLayout(names);
    // The stretch pushes the button, spinner and pill to the right edge, with the names on the
    // left.
    row->addStretch(1);

    m_button = new FilledButton(QStringLiteral("Purge"));
    m_button->setObjectName(QStringLiteral("purgeButton"));
    m_button->setLabelFont(systemFont(11, QFont::Bold));
    m_button->setTextColor(white());
    m_button->setTint(withOpacity(red(), 0.8));
    m_button->setPadding(insetsHV(10, 5));
    m_button->setCornerRadius(4);
    // Clicks go through press(), so the busy guard applies to the button exactly as it does to a
    // direct call.
    connect(m_button, &QAbstractButton::clicked, this, &CacheRow::press);
    row->addWidget(m_button);
    m_spinner = new Spinner;
    m_spinner->setFixedSize(14, 14);
    m_spinner->setScale(0.3);
    row->addWidget(m_spinner);
    m_clean = new Pill(QStringLiteral("Clean"), systemFont(11, QFont::Medium), withOpacity(green(), 0.8),
                       withOpacity(green(), 0.1), insetsHV(10, 5), 4);
    row->addWidget(m_clean);
    // None of the three right-hand widgets has been hidden yet; this first sync shows exactly one
    // of them and fills in the size text for the size given.
    sync();
}

QString CacheRow::title() const { return m_title->text(); }
QString CacheRow::sizeText() const { return m_sizeText->text(); }

void CacheRow::setSize(qint64 size) {
    // An unchanged size does nothing, so repeated evaluate calls do not rewrite the text. A new
    // size while busy keeps the busy flag; if it drops to 0 the pill replaces the spinner at once.
    if (size == m_size) return;
    m_size = size;
    sync();
}

void CacheRow::press() {
    // A second press inside the busy second is ignored, so one busy period runs the action once. A
    // size of 0 or below has nothing to purge.
    if (m_isPurging || m_size < 1) return;
    m_isPurging = true;
    // The spinner is shown before the action runs, so a synchronous purge that reports its new
    // size still lands on a row already marked busy.
    sync();
    if (m_purgeAction) m_purgeAction();
    // The busy mark lasts 1.0 s whatever the purge takes, and goes with the row.
    runAfter(kBusyMs, this, [this] {
        m_isPurging = false;
        sync();
    });
}

// The three cases are exclusive. For example, size 2048 and not busy shows only the button, 2048
// and busy shows only the spinner, and 0 shows only "Clean" whatever the flag.
void CacheRow::sync() {
    m_sizeText->setText(byteCountText(m_size));
    const bool purgeable = m_size >= 1;
    m_button->setVisible(purgeable && !m_isPurging);
    m_spinner->setVisible(purgeable && m_isPurging);
    m_button->setEnabled(!m_isPurging);
    m_clean->setVisible(!purgeable);
}

// ---- the cards' tables

QList<CacheSweeperCard::Entry> CacheSweeperCard::developerEntries() {
    // This order is both the row order on the card and the order in which purge-all runs the
    // purges.
    return {folderEntry("Xcode DerivedData", &Service::derivedDataSize, &Service::purgeDerivedData),
            folderEntry("Swift PM Cache", &Service::spmCacheSize, &Service::purgeSPMCache),
            folderEntry("npm Global Cache", &Service::npmCacheSize, &Service::purgeNpmCache),
            folderEntry("Cargo (Rust) Cache", &Service::cargoCacheSize, &Service::purgeCargoCache),
            folderEntry("Go Build Cache", &Service::goCacheSize, &Service::purgeGoCache)};
}

QList<CacheSweeperCard::Entry> CacheSweeperCard::creativeEntries() {
    return {folderEntry("Final Cut Pro Cache", &Service::finalCutCacheSize, &Service::purgeFinalCutCache),
            folderEntry("DaVinci Resolve Render Cache", &Service::davinciCacheSize, &Service::purgeDavinciCache),
            folderEntry("Adobe Premiere/AE Media Cache", &Service::adobeCacheSize, &Service::purgeAdobeCache)};
}

QList<CacheSweeperCard::Entry> CacheSweeperCard::gamerEntries() {
    // Each gamer row's size follows a GB figure from the service and its purge calls purgeCache
    // with a key. The purge then calls done straight away, without waiting on the service.
    return {{QStringLiteral("Steam Game Caches"),
             [](const Service& s) { return steamCacheSize(s.ollamaCacheSizeGB()); },
             [](Service& s, std::function<void()> done) {
                 s.purgeCache(QStringLiteral("ollama"));
                 if (done) done();
             }},
            {QStringLiteral("Metal Shader Compiled Caches"),
             [](const Service& s) { return metalShaderCacheSize(s.huggingfaceCacheSizeGB()); },
             [](Service& s, std::function<void()> done) {
                 s.purgeCache(QStringLiteral("huggingface"));
                 if (done) done();
             }}};
}

// A figure that is not a number is not above 0.
qint64 CacheSweeperCard::steamCacheSize(double ollamaCacheSizeGB) { return ollamaCacheSizeGB > 0 ? 12450000000LL : 0; }
// For example, 0.0 or a negative figure gives 0 (the row shows "Clean"), and 3.5 gives the fixed
// 6120000000 bytes.
qint64 CacheSweeperCard::metalShaderCacheSize(double huggingfaceCacheSizeGB) {
    return huggingfaceCacheSizeGB > 0 ? 6120000000LL : 0;
}

QString CacheSweeperCard::ollamaPurgeText(double ollamaCacheSizeGB) {
    // For example, 3.456 gives "Purge 3.46 GB" (%.2f rounds), and 0 gives an empty string, which
    // evaluate turns into the "Cleared" label.
    return ollamaCacheSizeGB > 0 ? format("Purge %.2f GB", ollamaCacheSizeGB) : QString();
}

void CacheSweeperCard::purgeInOrder(BuildCacheService* service, QList<Entry> entries, std::function<void()> done) {
    // A null or destroyed service and an empty list both end the chain by calling done, so done
    // runs exactly once on every path.
    QPointer<BuildCacheService> guard(service);
    if (!guard || entries.isEmpty()) {
        if (done) done();
        return;
    }
    // entries is a by-value copy, so taking the first item leaves the caller's list untouched.
    const Entry first = entries.takeFirst();
    // The rest of the list moves into the completion callback. The next purge starts only when
    // this entry's purge calls done, and a purge that calls it synchronously recurses right away.
    first.purge(*guard, [guard, rest = std::move(entries), done = std::move(done)]() mutable {
        if (guard) purgeInOrder(guard, std::move(rest), std::move(done));
        else if (done) done();
    });
}

// ---- the card

CacheSweeperCard::CacheSweeperCard(WorkspacePersona persona, BuildCacheService* service, QWidget* parent)
    : Card(withOpacity(white(), 0.05), 12, insetsAll(kDefaultPadding), 15, parent), m_persona(persona),
      m_service(service) {
    setObjectName(QStringLiteral("cacheSweeperCard"));
    // The aiEngineer card goes through buildOllama, which leaves m_entries and m_rows empty, so
    // the row loop in evaluate does nothing for it.
    switch (persona.value()) {
    case WorkspacePersona::aiEngineer: buildOllama(); break;
    case WorkspacePersona::developer:
        buildList(QStringLiteral("Developer Workspaces Cache Sweeper"), QStringLiteral("Purge All Developer Caches"),
                  developerEntries());
        break;
    case WorkspacePersona::creator:
        buildList(QStringLiteral("Creative Render Cache Sweeper"), QStringLiteral("Purge All Render Caches"),
                  creativeEntries());
        break;
    case WorkspacePersona::gamer: buildList(QStringLiteral("Gamer Cache Cleaner"), QString(), gamerEntries()); break;
    }
    // Every card connects all ten signals whatever its persona; evaluate re-reads all of its own
    // rows, so it does not matter which signal fired. Without a service, no connections are made
    // and the rows keep a size of 0.
    if (service) {
        for (auto sig : {&Service::derivedDataSizeChanged, &Service::spmCacheSizeChanged, &Service::npmCacheSizeChanged,
                         &Service::cargoCacheSizeChanged, &Service::goCacheSizeChanged,
                         &Service::finalCutCacheSizeChanged, &Service::davinciCacheSizeChanged,
                         &Service::adobeCacheSizeChanged, &Service::ollamaCacheSizeGBChanged,
                         &Service::huggingfaceCacheSizeGBChanged})
            connect(service, sig, this, &CacheSweeperCard::evaluate);
    }
    // Sets the aiEngineer card's button and label at once; the list cards' rows already got their
    // sizes in buildList.
    evaluate();
}

// m_title stays null only when the switch matched no persona.
QString CacheSweeperCard::title() const { return m_title ? m_title->text() : QString(); }

void CacheSweeperCard::refresh() { evaluate(); }

void CacheSweeperCard::buildOllama() {
    auto* row = hstack(kDefaultSpacing);
    auto* names = vstack(5);
    auto* titleRow = hstack(kDefaultSpacing);
    m_title = new Text(QStringLiteral("Ollama Model Cache Sweeper"), kit::font(TextStyle::Headline), white());
    MonitorParts::tag(m_title, MonitorParts::Role::White);
    m_title->setWrapWhenNarrow(true);  // the card never grows wider than the page
    titleRow->addWidget(m_title);
    titleRow->addWidget(titleBadge(QStringLiteral("Ollama Local"), systemColor(SystemColor::Teal)));
    titleRow->addStretch(1);
    names->addLayout(titleRow);
    auto* description = new MarkdownText(
        QStringLiteral("Purge cached models weights from `~/.ollama/models` to free up unified memory and storage."),
        kit::font(TextStyle::Caption), secondaryLabel());
    MonitorParts::tag(description, MonitorParts::Role::Secondary);
    names->addWidget(description);
    row->addLayout(names, 1);
    m_ollamaButton = new FilledButton;
    m_ollamaButton->setObjectName(QStringLiteral("ollamaPurge"));
    m_ollamaButton->setSymbol(QStringLiteral("trash.fill"));
    m_ollamaButton->setLabelFont(systemFont(13, QFont::Bold));
    m_ollamaButton->setTextColor(white());
    m_ollamaButton->setTint(red());
    m_ollamaButton->setPadding(insetsHV(16, 10));
    m_ollamaButton->setCornerRadius(8);
    // There is no busy state here: the button stays until the service reports a new figure and
    // evaluate hides it.
    connect(m_ollamaButton, &QAbstractButton::clicked, this, [this] {
        if (m_service) m_service->purgeCache(QStringLiteral("ollama"));
    });
    row->addWidget(m_ollamaButton);
    m_cleared = new Pill(QStringLiteral("Cleared"), systemFont(13, QFont::Bold), secondaryLabel(),
                         withOpacity(white(), 0.1), insetsHV(16, 10), 8);
    MonitorParts::tag(m_cleared->label(), MonitorParts::Role::Secondary);
    row->addWidget(m_cleared);
    stack()->addLayout(row);
}

void CacheSweeperCard::buildList(const QString& title, const QString& purgeAllText, const QList<Entry>& entries) {
    // m_rows is filled in the same loop order, so m_entries[i] and m_rows[i] describe the same
    // cache, and evaluate relies on that.
    m_entries = entries;
    auto* header = hstack(kDefaultSpacing);
    m_title = new Text(title, kit::font(TextStyle::Headline), white());
    MonitorParts::tag(m_title, MonitorParts::Role::White);
    header->addWidget(m_title);
    header->addStretch(1);
    if (!purgeAllText.isEmpty()) {
        m_purgeAll = new FilledButton(purgeAllText);
        m_purgeAll->setObjectName(QStringLiteral("purgeAll"));
        m_purgeAll->setLabelFont(systemFont(12, QFont::Bold));
        m_purgeAll->setTextColor(white());
        m_purgeAll->setTint(red());
        m_purgeAll->setPadding(insetsHV(12, 6));
        m_purgeAll->setCornerRadius(6);
        // No busy state and no guard: a second press runs a second sequence alongside.
        connect(m_purgeAll, &QAbstractButton::clicked, this, [this] { purgeInOrder(m_service, m_entries); });
        header->addWidget(m_purgeAll);
    }
    stack()->addLayout(header);
    auto* rows = vstack(10);
    for (const Entry& entry : entries) {
        // Each row holds its own QPointer, so a press after the service is gone does nothing. The
        // purge gets an empty done, which folderEntry passes on and the gamer purges check.
        QPointer<BuildCacheService> service = m_service;
        auto* row = new CacheRow(entry.title, m_service ? entry.size(*m_service) : 0, [service, purge = entry.purge] {
            if (service) purge(*service, {});
        });
        rows->addWidget(row);
        m_rows << row;
    }
    stack()->addLayout(rows);
}

void CacheSweeperCard::evaluate() {
    if (!m_service) return;
    // Index i matches row to entry; the loop stops at the shorter of the two lists.
    for (int i = 0; i < m_rows.size() && i < m_entries.size(); ++i) m_rows[i]->setSize(m_entries[i].size(*m_service));
    if (m_ollamaButton) {
        // For example, 2.0 GB shows "Purge 2.00 GB" on the button, and 0 hides the button and
        // shows "Cleared". updateGeometry lets the layout resize the button to its new text.
        const QString text = ollamaPurgeText(m_service->ollamaCacheSizeGB());
        m_ollamaButton->setText(text);
        m_ollamaButton->setVisible(!text.isEmpty());
        m_ollamaButton->updateGeometry();
        m_cleared->setVisible(text.isEmpty());
    }
}

}  // namespace vigil
