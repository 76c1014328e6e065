/*
 * Builds the AI Co-Pilot page and keeps it in step with its services. The static rule functions
 * turn an AuditInputs snapshot into an ordered list of CardSpecs. evaluate gathers that snapshot
 * from the build cache, local AI and stats services, then either retexts the existing
 * CoPilotAlertCards in place or builds new ones. Each card's button leads back through runAction
 * to a service call, and service signals reach evaluate through one CoalescedRefresh. The chat
 * half inserts message rows above a hidden typing row and hands questions to the co-pilot service,
 * while fitToWindow lowers the audit's scroll cap so the page fits the enclosing scroll area's
 * viewport.
 */
#include "ui/dashboard/AICoPilotView.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "services/AIService.h"
#include "services/BuildCacheService.h"
#include "services/LocalAIService.h"
#include "services/SystemStatsProvider.h"
#include "services/ThemeManager.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/dashboard_pages.h"
#include "ui/dashboard/monitor_page_parts.h"
#include "ui/kit/kit.h"

namespace vigil {

using namespace kit;

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

AppTheme themeOf(const ThemeManager* manager) {
    // With no theme manager the Standard theme supplies the accent and scheme, so the page still
    // draws.
    return manager ? manager->currentTheme() : AppTheme(AppTheme::Standard);
}

QColor accentOf(const ThemeManager* manager) { return themeOf(manager).accentColor(); }

// White on a fill of the theme, or the readable foreground where white does
// not read on it over the page.
QColor labelOn(const QColor& fill, const ThemeManager* manager) {
    return readableForeground(white(), fill, themeOf(manager).contentBackground());
}

using MonitorParts::Role;

// Blue is the system blue of the theme's scheme: under "Light" the light
// scheme's blue, which is also that theme's accent, so "Prune Build Cache" and
// "Suspend Colima VM" sit on one blue and their labels take one colour.
QColor colorOf(AICoPilotView::CardColor c, const QColor& accent, ColorScheme scheme) {
    // Only Blue follows the scheme. Red, Yellow and Pink use their default variants, and Accent
    // leaves the switch to return the theme's accent.
    switch (c) {
    case AICoPilotView::CardColor::Blue: return blue(scheme);
    case AICoPilotView::CardColor::Red: return red();
    case AICoPilotView::CardColor::Yellow: return yellow();
    case AICoPilotView::CardColor::Pink: return pink();
    case AICoPilotView::CardColor::Accent: break;
    }
    return accent;
}

// Unloads the models one after another, each once the previous has finished.
// Runs on when the page is gone: it writes only the service.
void ejectInOrder(QPointer<LocalAIService> service, QStringList names) {
    // The chain ends when the service has been destroyed (the QPointer is null) or the list is
    // used up.
    if (!service || names.isEmpty()) return;
    const QString first = names.takeFirst();
    // The remaining names move into the completion callback, so each step owns what is left: for
    // A, B, C it ejects A, then B from A's callback, then C from B's.
    service->ejectModel(first, [service, rest = std::move(names)]() mutable { ejectInOrder(service, std::move(rest)); });
}

}  // namespace

// ---- CoPilotAlertCard

CoPilotAlertCard::CoPilotAlertCard(const QString& icon, const QString& title, const QString& description,
                                   const QString& buttonTitle, const QColor& buttonColor, std::function<void()> action,
                                   QWidget* parent)
    : RoundedRect(withOpacity(white(), 0.03), 10, parent), m_icon(icon), m_color(buttonColor) {
    // The faint white fill and stroke make the card a light panel over whatever page sits beneath
    // it.
    setStroke(withOpacity(white(), 0.05), 1);
    auto* row = hstack(12, insetsAll(12));
    row->setAlignment(Qt::AlignTop);
    setLayout(row);
    // The 18 pt symbol with 8 pt around it, on its colour at a tenth.
    m_badge = new SymbolBadge(symbolBoxSize(18) + 16, 18);
    m_badge->setCornerRadius(8);
    m_badge->set(icon, withOpacity(buttonColor, 0.1), buttonColor);
    row->addWidget(m_badge, 0, Qt::AlignTop);
    auto* column = vstack(4);
    m_title = new Text(title, systemFont(13, QFont::Bold), white());
    MonitorParts::tag(m_title, Role::Primary);
    column->addWidget(m_title);
    m_description = new Text(description, systemFont(11), secondaryLabel());
    m_description->setWordWrap(true);
    MonitorParts::tag(m_description, Role::Secondary);
    // At most three lines.
    m_description->setMaximumHeight(QFontMetrics(m_description->font()).lineSpacing() * 3 + 2);
    column->addWidget(m_description);
    column->addSpacing(4);
    m_button = new FilledButton(buttonTitle);
    m_button->setLabelFont(systemFont(11, QFont::Bold));
    m_button->setTextColor(white());
    m_button->setTint(withOpacity(buttonColor, 0.8));
    m_button->setPadding(insetsHV(12, 6));
    m_button->setCornerRadius(6);
    // The action is moved into the click handler. An empty std::function makes the button do
    // nothing instead of throwing bad_function_call.
    connect(m_button, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    column->addWidget(m_button, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
}

// Updates the texts, the badge and the button tint but not the button's label colour, so callers
// follow with paintCardButton, as evaluate does.
void CoPilotAlertCard::setContent(const QString& icon, const QString& title, const QString& description,
                                  const QString& buttonTitle, const QColor& buttonColor) {
    m_icon = icon;
    m_color = buttonColor;
    m_badge->set(icon, withOpacity(buttonColor, 0.1), buttonColor);
    m_title->setText(title);
    m_description->setText(description);
    m_button->setText(buttonTitle);
    m_button->setTint(withOpacity(buttonColor, 0.8));
}

// These getters read the live widgets, so they reflect the latest setContent.
QString CoPilotAlertCard::title() const { return m_title->text(); }
QString CoPilotAlertCard::description() const { return m_description->text(); }
QString CoPilotAlertCard::buttonTitle() const { return m_button->text(); }

// ---- rules

QString AICoPilotView::greeting() {
    return QStringLiteral("Hello! I'm your AI System Co-Pilot. I'm actively auditing your macOS environment. You can "
                          "check the diagnostics above or ask custom hardware queries here!");
}

// The card shows above 1 GiB or at exactly zero bytes. For example, 536870912 bytes (0.5 GiB)
// hides it, while 0 and 1610612736 (1.5 GiB) show it; exactly 1 GiB hides it.
bool AICoPilotView::showsBuildCacheCard(qint64 derivedDataSize) {
    return static_cast<double>(derivedDataSize) / kGiB > 1.0 || derivedDataSize == 0;
}

QString AICoPilotView::buildCacheFigure(qint64 derivedDataSize) {
    const double g = static_cast<double>(derivedDataSize) / kGiB;
    // Any positive size prints with two decimals (1610612736 gives "1.50 GB"). Zero or negative
    // prints the fixed "4.82 GB", which is what the zero-byte card therefore shows.
    return g > 0 ? format("%.2f GB", g) : QStringLiteral("4.82 GB");
}

QString AICoPilotView::thermalTemperatureText(double socTemperature) {
    // A positive reading prints as the whole number truncatedWholeNumber returns. A reading of
    // zero or below, or one for which it yields nothing, prints "74".
    if (socTemperature > 0) {
        if (const auto whole = truncatedWholeNumber(socTemperature)) return QString::number(*whole);
    }
    return QStringLiteral("74");
}

bool AICoPilotView::showsModelCard(const QStringList& modelNames, bool demoMode) {
    // Demo mode shows the card even with no models, and auditCards then names a fixed model.
    return !modelNames.isEmpty() || demoMode;
}

// The card order is fixed: build cache, containers, thermal, model. A thermal card is always
// present in one of two forms, so the list holds one to four cards.
QList<AICoPilotView::CardSpec> AICoPilotView::auditCards(const AuditInputs& in) {
    QList<CardSpec> cards;
    if (showsBuildCacheCard(in.derivedDataSize))
        cards.append({CardKind::BuildCache, QStringLiteral("folder.fill.badge.minus"),
                      QStringLiteral("Xcode Build Cache Bloated"),
                      QStringLiteral("Your Xcode DerivedData folder is consuming ") + buildCacheFigure(in.derivedDataSize) +
                          QStringLiteral(" of SSD space. Reclaim it safely; Xcode will rebuild it on your next build."),
                      QStringLiteral("Prune Build Cache"), CardColor::Accent});
    // This card is keyed on the vector database count; any count above zero shows it.
    if (in.vectorDatabaseCount > 0)
        cards.append({CardKind::Containers, QStringLiteral("cpu.fill"), QStringLiteral("Active Container Hypervisors"),
                      QStringLiteral("Background virtualization hypervisors (Docker/Colima) are active and allocating "
                                     "system registers. Suspend them to free up power."),
                      QStringLiteral("Suspend Colima VM"), CardColor::Blue});
    // The turbo flag chooses which thermal card appears. Both share CardKind::Thermal, so evaluate
    // retexts the card in place instead of rebuilding.
    if (in.forceTurboCooling)
        cards.append({CardKind::Thermal, QStringLiteral("fanblades.fill"), QStringLiteral("Turbo Cooling Activated"),
                      QStringLiteral("Fans are forced to 100% velocity. System is running at optimum cold temperature."),
                      QStringLiteral("Deactivate Turbo"), CardColor::Red});
    else
        cards.append({CardKind::Thermal, QStringLiteral("fanblades.fill"), QStringLiteral("High Telemetry Temperature"),
                      QStringLiteral("Mac SoC temperature is operating at ") + thermalTemperatureText(in.socTemperature) +
                          QStringLiteral("°C. Engage turbo cooling to prevent thermal throttling."),
                      QStringLiteral("Prime Turbo Fans"), CardColor::Yellow});
    if (showsModelCard(in.modelNames, in.demoMode)) {
        // Only the first model is named, but runAction ejects every active one.
        const QString name = in.modelNames.isEmpty() ? QStringLiteral("deepseek-r1:7b") : in.modelNames.first();
        cards.append({CardKind::AIModel, QStringLiteral("brain.head.profile"), QStringLiteral("Local AI Weights Loaded"),
                      QStringLiteral("Local AI model '") + name +
                          QStringLiteral("' is occupying active GPU VRAM. Eject it instantly to release memory pages "
                                         "back to system applications."),
                      QStringLiteral("Eject AI Model"), CardColor::Pink});
    }
    return cards;
}

// ---- the page

AICoPilotView::AICoPilotView(SystemStatsProvider* stats, LocalAIService* aiService, BuildCacheService* buildCache,
                             AIService* copilot, ThemeManager* themeManager, QWidget* parent)
    : QWidget(parent), m_stats(stats), m_aiService(aiService), m_buildCache(buildCache), m_copilot(copilot),
      m_themeManager(themeManager) {
    setObjectName(QStringLiteral("aiCoPilotPage"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* page = vstack(20);
    setLayout(page);

    auto* header = vstack(4, insets(10, 0, 0, 0));
    auto* title = new Text(QStringLiteral("AI Co-Pilot & Diagnostics"), systemFont(24, QFont::Bold), white());
    title->setObjectName(QStringLiteral("pageTitle"));
    MonitorParts::tag(title, Role::Primary);
    header->addWidget(title);
    auto* subtitle = new Text(
        QStringLiteral("Real-time telemetry insights and proactive developer workspace optimizations."),
        systemFont(11), secondaryLabel());
    MonitorParts::tag(subtitle, Role::Secondary);
    header->addWidget(subtitle);
    page->addLayout(header);

    // Audit block.
    auto* audit = new Card(withOpacity(white(), 0.02), 12, insetsAll(kDefaultPadding), 12);
    audit->setObjectName(QStringLiteral("auditBlock"));
    m_auditLabel = new Text(QStringLiteral("PROACTIVE WORKSPACE HEALTH AUDIT"), systemFont(10, QFont::Bold), white());
    audit->stack()->addWidget(m_auditLabel);
    // The starting cap of 280 matches auditCap in fitToWindow, which only lowers it from there.
    m_cardScroll = new CappedScrollArea(280);
    m_cardScroll->setObjectName(QStringLiteral("auditScroll"));
    m_cardColumn = m_cardScroll->stack();
    m_cardColumn->setSpacing(12);
    audit->stack()->addWidget(m_cardScroll);
    page->addWidget(audit);

    page->addWidget(new Divider);

    // Chat block.
    auto* chat = vstack(10);
    auto* askLabel =
        new Text(QStringLiteral("ASK CO-PILOT A HARDWARE QUESTION"), systemFont(10, QFont::Bold), secondaryLabel());
    MonitorParts::tag(askLabel, Role::Secondary);
    chat->addWidget(askLabel);
    m_messageScroll = new CappedScrollArea(120);
    m_messageScroll->setObjectName(QStringLiteral("messageScroll"));
    m_messageColumn = m_messageScroll->stack();
    m_messageColumn->setSpacing(8);
    chat->addWidget(m_messageScroll);

    // The typing row is added to the column first and stays last, because appendMessage inserts
    // every message before it.
    m_typingRow = wrap(hstack(kDefaultSpacing));
    {
        auto* row = static_cast<QHBoxLayout*>(m_typingRow->layout());
        auto* sparkle = new SymbolView(QStringLiteral("sparkles"), 12);
        // Its sparkle joins m_sparkles so that applyTheme recolours it together with the answer
        // sparkles.
        m_sparkles << sparkle;
        row->addWidget(sparkle);
        auto* spinner = new Spinner;
        spinner->setFixedSize(16, 16);
        spinner->setScale(0.25);
        row->addWidget(spinner);
        row->addStretch(1);
    }
    m_messageColumn->addWidget(m_typingRow);
    m_typingRow->hide();

    auto* inputRow = hstack(kDefaultSpacing);
    m_input = new QLineEdit;
    m_input->setObjectName(QStringLiteral("chatInput"));
    m_input->setPlaceholderText(QStringLiteral("Query system logs, optimization tips, port checks..."));
    // The dark scheme is only a starting style; applyTheme below restyles the field for the
    // theme's scheme.
    styleTextField(m_input, ColorScheme::Dark, 12);
    connect(m_input, &QLineEdit::returnPressed, this, &AICoPilotView::sendMessage);
    inputRow->addWidget(m_input, 1);
    m_send = new FilledButton;
    m_send->setObjectName(QStringLiteral("sendButton"));
    m_send->setSymbol(QStringLiteral("paperplane.fill"));
    m_send->setLabelFont(systemFont(12));
    m_send->setTextColor(white());
    m_send->setPadding(insetsAll(8));
    m_send->setCornerRadius(8);
    connect(m_send, &QAbstractButton::clicked, this, &AICoPilotView::sendMessage);
    inputRow->addWidget(m_send);
    chat->addLayout(inputRow);
    page->addLayout(chat);
    page->addStretch(1);

    // The greeting is appended before m_refresh exists; appendMessage does not use it.
    appendMessage({QStringLiteral("ai"), greeting()});

    // Every followed service signal goes through this one CoalescedRefresh, which calls evaluate.
    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    m_refresh->follow(buildCache, &BuildCacheService::derivedDataSizeChanged);
    m_refresh->follow(aiService, &LocalAIService::activeVectorDBsChanged);
    m_refresh->follow(aiService, &LocalAIService::activeModelsChanged);
    m_refresh->follow(aiService, &LocalAIService::demoModeChanged);
    m_refresh->follow(stats, &SystemStatsProvider::forceTurboCoolingChanged);
    m_refresh->follow(stats, &SystemStatsProvider::socTemperatureChanged);
    // A theme change restyles at once and schedules evaluate, which recomputes the card tints and
    // button labels from the new accent and scheme.
    if (themeManager)
        connect(themeManager, &ThemeManager::currentThemeChanged, this, [this] {
            applyTheme();
            m_refresh->schedule();
        });
    MonitorParts::followScheme(this, themeManager);
    applyTheme();
    // Runs the first evaluate now, so the cards exist before the page is first shown.
    refresh();
}

void AICoPilotView::refresh() { m_refresh->now(); }

void AICoPilotView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The enclosing scroll area can only be found once the page has parents, so the search waits
    // for a show event.
    followEnclosingScroll();
    fitToWindow();
}

bool AICoPilotView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Any change of what the page holds (a card, a message, wrapped text).
    if (event->type() == QEvent::LayoutRequest) fitToWindow();
    return handled;
}

bool AICoPilotView::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes of the enclosing viewport re-fit the page. The match is by object identity,
    // with no cast.
    if (event->type() == QEvent::Resize && watched && watched == m_enclosingViewport.data()) fitToWindow();
    return QWidget::eventFilter(watched, event);
}

void AICoPilotView::fitToWindow() {
    // This must equal the cap given to m_cardScroll in the constructor.
    static constexpr int auditCap = 280;
    if (!m_enclosingScroll || !layout()) return;
    const int room = m_enclosingScroll->viewport()->height();
    const int width = m_enclosingScroll->viewport()->width();
    // Skips while the viewport has no size yet, as happens before the first layout.
    if (room <= 0 || width <= 0) return;
    // This is the height the page wants at the viewport's width, with the audit at its current
    // cap.
    const int pageHeight = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
    // Everything but the audit's cards: the same at any cap.
    const int rest = pageHeight - m_cardScroll->sizeHint().height();
    // Holds the height of the first visible card at the audit viewport's width. It stays 0 when no
    // card is visible, which lets the cap fall to 0.
    int firstCard = 0;
    for (CoPilotAlertCard* c : std::as_const(m_cards)) {
        if (c->isHidden()) continue;
        firstCard = c->hasHeightForWidth() ? c->heightForWidth(m_cardScroll->viewport()->width()) : c->sizeHint().height();
        break;
    }
    // Example: with room 700, page 900 and an audit hint of 280, rest is 620 and room − rest is
    // 80; a first card of 110 raises the cap to 110. With room 1000 the result is 380, held at
    // 280. The min keeps the lower bound at or below the upper, as std::clamp requires.
    m_cardScroll->setCap(std::clamp(room - rest, std::min(firstCard, auditCap), auditCap));
}

void AICoPilotView::followEnclosingScroll() {
    // Runs once; later shows keep the filter and connections made the first time.
    if (m_enclosingScroll) return;
    // Walks up the parent chain to the nearest QScrollArea ancestor.
    for (QWidget* w = parentWidget(); w && !m_enclosingScroll; w = w->parentWidget())
        m_enclosingScroll = qobject_cast<QScrollArea*>(w);
    if (!m_enclosingScroll) return;
    m_enclosingViewport = m_enclosingScroll->viewport();
    m_enclosingViewport->installEventFilter(this);
    QScrollBar* bar = m_enclosingScroll->verticalScrollBar();
    // The chat grows the page below the fold: the input row (and the newest
    // message just above it) stays in sight while the user is asking.
    connect(bar, &QAbstractSlider::rangeChanged, this, [this] { keepInputInSight(); });
    // Any user action on the vertical scroll bar stops following the input until the next
    // question.
    connect(bar, &QAbstractSlider::actionTriggered, this, [this] { m_keepInputInSight = false; });
}

void AICoPilotView::keepInputInSight() {
    // While following is on, scrolls the page so the send button is in view with zero margins.
    if (m_keepInputInSight && m_enclosingScroll && m_enclosingScroll->widget())
        m_enclosingScroll->ensureWidgetVisible(m_send, 0, 0);
}

// A linear search by title where the first match wins, so duplicate titles return the earlier
// card.
CoPilotAlertCard* AICoPilotView::card(const QString& title) const {
    for (CoPilotAlertCard* c : m_cards)
        if (c->title() == title) return c;
    return nullptr;
}

void AICoPilotView::evaluate() {
    AuditInputs in;
    // Missing services leave the AuditInputs defaults: size 0 (which still shows the build cache
    // card), no databases, no models, demo off, turbo off and temperature 0.
    in.derivedDataSize = m_buildCache ? m_buildCache->derivedDataSize() : 0;
    if (m_aiService) {
        in.vectorDatabaseCount = static_cast<int>(m_aiService->activeVectorDBs().size());
        for (const LocalAIModel& m : m_aiService->activeModels()) in.modelNames << m.name;
        in.demoMode = m_aiService->demoMode();
    }
    if (m_stats) {
        in.forceTurboCooling = m_stats->forceTurboCooling();
        in.socTemperature = m_stats->socTemperature();
    }
    // The cards hold no state of their own: they show the current figures. The
    // same cards in the same order take the new texts in place; any other set
    // is built anew.
    const QList<CardSpec> specs = auditCards(in);
    QList<CardKind> kinds;
    for (const CardSpec& spec : specs) kinds << spec.kind;
    const QColor accent = accentOf(m_themeManager);
    const ColorScheme scheme = schemeOf(themeOf(m_themeManager));
    // Compares kinds only, not texts. Because the two thermal variants share a kind, toggling
    // turbo retexts the same card.
    if (kinds == m_cardKinds) {
        for (qsizetype i = 0; i < specs.size(); ++i) {
            const CardSpec& spec = specs[i];
            m_cards[i]->setContent(spec.icon, spec.title, spec.description, spec.buttonTitle,
                                   colorOf(spec.color, accent, scheme));
            // setContent leaves the label colour as it was, so the colour is recomputed here
            // against the new tint.
            paintCardButton(m_cards[i]);
        }
        return;
    }
    // removeWidget and hide take each old card out now, and deleteLater destroys it once control
    // returns to the event loop.
    for (CoPilotAlertCard* c : std::as_const(m_cards)) {
        m_cardColumn->removeWidget(c);
        c->hide();
        c->deleteLater();
    }
    m_cards.clear();
    for (const CardSpec& spec : specs) {
        auto* c = new CoPilotAlertCard(spec.icon, spec.title, spec.description, spec.buttonTitle,
                                       colorOf(spec.color, accent, scheme), [this, kind = spec.kind] { runAction(kind); });
        m_cardColumn->addWidget(c);
        // New cards take the page's current scheme colours when they are created.
        MonitorParts::recolor(c, colorScheme(this));
        paintCardButton(c);
        m_cards << c;
    }
    // Recorded last, so the next evaluate can tell whether the set of cards changed.
    m_cardKinds = kinds;
}

void AICoPilotView::runAction(CardKind kind) {
    switch (kind) {
    case CardKind::BuildCache:
        if (m_buildCache) m_buildCache->purgeDerivedData();
        break;
    case CardKind::Containers:
        if (m_aiService) {
            m_aiService->stopColimaVM();
            // Emptied also in demo mode, where the stop does nothing.
            m_aiService->setActiveVectorDBs({});
        }
        break;
    case CardKind::Thermal:
        // Toggles rather than sets, so the same card button both primes and deactivates turbo.
        if (m_stats) m_stats->setForceTurboCooling(!m_stats->forceTurboCooling());
        break;
    case CardKind::AIModel:
        if (!m_aiService) break;
        // With no active models (the card then shows only in demo mode), it clears the list and
        // sets the status to Idle instead of ejecting.
        if (m_aiService->activeModels().isEmpty()) {
            m_aiService->setActiveModels({});
            m_aiService->setStatus(OllamaStatus::Idle);
        } else {
            // Every listed model, in list order, not only the one the card names.
            QStringList names;
            for (const LocalAIModel& m : m_aiService->activeModels()) names << m.name;
            // ejectInOrder receives the service as a QPointer, so the chain goes on after the page
            // is destroyed.
            ejectInOrder(m_aiService, names);
        }
        break;
    }
}

void AICoPilotView::sendMessage() {
    const QString question = m_input->text();
    // Only the empty string is refused: spaces alone are sent.
    if (question.isEmpty()) return;
    // The field is cleared and following is turned on before the row is added, so the range change
    // the new row causes scrolls the send button into view.
    m_input->setText(QString());
    m_keepInputInSight = true;
    appendMessage({QStringLiteral("user"), question});
    // Without a co-pilot or a stats provider the question stays unanswered and no typing row
    // shows.
    if (!m_copilot || !m_stats) return;
    m_isTyping = true;
    m_typingRow->show();
    m_messageScroll->scrollToNewest();
    // The page is the answer's context: an answer that arrives after the page is gone is dropped.
    m_copilot->chatWithSystem(question, *m_stats, this, [this](const QString& answer) {
        m_isTyping = false;
        m_typingRow->hide();
        appendMessage({QStringLiteral("ai"), answer});
    });
}

void AICoPilotView::appendMessage(const Message& message) {
    m_messages << message;
    // Any role other than "user" is drawn as a co-pilot row.
    const bool user = message.role == QLatin1String("user");
    const QColor accent = accentOf(m_themeManager);
    auto* rowWidget = wrap(hstack(kDefaultSpacing));
    auto* row = static_cast<QHBoxLayout*>(rowWidget->layout());
    auto* bubble = new RoundedRect(user ? withOpacity(accent, 0.6) : withOpacity(white(), 0.06), 10);
    bubble->setObjectName(QStringLiteral("bubble"));
    auto* inside = hstack(0, insetsHV(12, 8));
    bubble->setLayout(inside);
    // Plain text: whatever the user typed or the co-pilot answered shows as typed.
    auto* text = new Text(message.text, systemFont(12), white());
    // User bubbles sit on the accent at 60%, so their text takes labelOn for that fill. applyTheme
    // redoes this when the accent changes.
    if (user) text->setColor(labelOn(withOpacity(accent, 0.6), m_themeManager));
    else MonitorParts::tag(text, Role::White);
    text->setWrapAnywhere(true);
    // As wide as its longest line, up to a readable measure; longer text wraps.
    int natural = 0;
    for (const QString& line : message.text.split(QLatin1Char('\n')))
        natural = std::max(natural, QFontMetrics(text->font()).horizontalAdvance(line) + 2);
    text->setMinimumWidth(std::min(natural, 440));
    text->setMaximumWidth(520);
    inside->addWidget(text);
    if (user) {
        row->addStretch(1);
        row->addWidget(bubble);
        // Kept so applyTheme can refill user bubbles; co-pilot bubbles are not tracked because
        // their fill does not use the accent.
        m_userBubbles << bubble;
    } else {
        auto* sparkle = new SymbolView(QStringLiteral("sparkles"), 10, accent);
        m_sparkles << sparkle;
        row->addWidget(sparkle);
        row->addWidget(bubble);
        row->addStretch(1);
    }
    // Inserting just before the typing row keeps that row last.
    m_messageColumn->insertWidget(m_messageColumn->indexOf(m_typingRow), rowWidget);
    if (!user) MonitorParts::recolor(rowWidget, colorScheme(this));
    m_messageRows << rowWidget;
    // The list keeps its newest row in sight (the area grows and scrolls once
    // the row is shown).
    m_messageScroll->scrollToNewest();
}

QStringList AICoPilotView::bubbleTexts() const {
    QStringList out;
    // Finds each bubble by its object name "bubble" and reads its first Text child; a row without
    // one is skipped.
    for (QWidget* row : m_messageRows)
        if (auto* bubble = row->findChild<RoundedRect*>(QStringLiteral("bubble")))
            if (auto* t = bubble->findChild<Text*>()) out << t->text();
    return out;
}

bool AICoPilotView::typingRowShown() const { return !m_typingRow->isHidden(); }

// Recolours only the accent- and scheme-dependent parts that already exist. The card tints follow
// through the evaluate that the theme connection schedules.
void AICoPilotView::applyTheme() {
    const QColor accent = accentOf(m_themeManager);
    m_auditLabel->setColor(accent);
    for (SymbolView* s : std::as_const(m_sparkles)) s->setColor(accent);
    for (RoundedRect* b : std::as_const(m_userBubbles)) {
        b->setFill(withOpacity(accent, 0.6));
        if (auto* t = b->findChild<Text*>()) t->setColor(labelOn(withOpacity(accent, 0.6), m_themeManager));
    }
    styleTextField(m_input, schemeOf(themeOf(m_themeManager)), 12);
    m_send->setTint(accent);
    m_send->setTextColor(labelOn(accent, m_themeManager));
}

void AICoPilotView::paintCardButton(CoPilotAlertCard* card) const {
    // The label is judged against the same 80% tint that the card gives its button.
    card->button()->setTextColor(labelOn(withOpacity(card->buttonColor(), 0.8), m_themeManager));
}

// The local AI and co-pilot services are always the shared instances. The build cache comes from
// the context when it has one.
QWidget* makeAICoPilotPage(DashboardContext& ctx) {
    return new AICoPilotView(ctx.statsProvider, &LocalAIService::shared(),
                             ctx.buildCache ? ctx.buildCache : &BuildCacheService::shared(), &AIService::shared(),
                             ctx.themeManager);
}

}  // namespace vigil
