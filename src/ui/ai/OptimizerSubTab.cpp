/*
 * Builds the optimizer sub-tab: a header and a panel of five policy cards, each a checkbox-style
 * button around a label, bound by index to a switch on the local AI service or, for the last, a
 * setting. A click writes through the card's binding, then refresh reads every switch back and
 * shows it with signals blocked, so showing a state never writes it again. Under the first card a
 * status row with a spinner shows how many processes the service holds suspended, and is hidden
 * when none are. cardTexts() and bindings() are read by the same index, so their order and length
 * must agree.
 */
#include "ui/ai/OptimizerSubTab.h"

#include <QPainter>

#include "core/settings.h"
#include "services/LocalAIService.h"
#include "services/ThemeManager.h"

namespace vigil {

using namespace kit;

// ---------------------------------------------------------------- checkbox

CheckboxToggle::CheckboxToggle(QWidget* label, QWidget* parent) : QAbstractButton(parent), m_label(label) {
    // Checkable without focus: the box and label show the checked state and any click on them
    // toggles it.
    setCheckable(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    auto* row = hstack(8);
    setLayout(row);
    auto* boxHolder = vstack(0, insets(2, 0, 0, 0));
    m_box = new SymbolView(QString(), 12, secondaryLabel());
    boxHolder->addWidget(m_box);
    row->addLayout(boxHolder);
    // The box aligns to the top so it stays beside the first line when the description wraps.
    row->setAlignment(boxHolder, Qt::AlignTop);
    row->addWidget(label, 1, Qt::AlignTop);
    // Texts inside a button would otherwise draw in the button-text role.
    label->setBackgroundRole(QPalette::Window);
    // The children only draw: every click lands on the button.
    m_box->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Only children present at construction are marked; widgets added to the label later still
    // take clicks.
    for (QWidget* w : label->findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Clicks update the box through toggled; showState blocks that signal and so calls applyBox
    // itself.
    connect(this, &QAbstractButton::toggled, this, [this] { applyBox(); });
    applyBox();
}

// The tint colours only a checked box; an unchecked one stays in the secondary label colour.
void CheckboxToggle::setTint(const QColor& tint) {
    m_tint = tint;
    applyBox();
}

void CheckboxToggle::showState(bool on) {
    if (isChecked() == on) return;
    // Blocking toggled keeps the sub-tab's handler from writing the shown state back to the
    // service or settings.
    const QSignalBlocker quiet(this);
    setChecked(on);
    applyBox();
}

void CheckboxToggle::applyBox() {
    m_box->setSymbolName(boxSymbol(isChecked()));
    m_box->setColor(isChecked() ? m_tint : secondaryLabel());
}

// Size hints come from the layout, so the button is as large as its box and label; heightForWidth
// lets a wrapped description add height.
QSize CheckboxToggle::sizeHint() const { return layout()->sizeHint(); }
QSize CheckboxToggle::minimumSizeHint() const { return layout()->minimumSize(); }
int CheckboxToggle::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

// Paints nothing itself; its box and label draw the card.
void CheckboxToggle::paintEvent(QPaintEvent*) {}

// ----------------------------------------------------------------- sub-tab

const QList<PolicyCardText>& OptimizerSubTab::cardTexts() {
    // Each entry is title, badge, description and help text, in card order; the fifth has an empty
    // badge, so its card gets no pill.
    static const QList<PolicyCardText> texts = {
        {QStringLiteral("Xcode Compiler VRAM Shield"), QStringLiteral("AUTO-PAUSE"),
         QStringLiteral("Auto-pause Ollama & heavy models when compiler (swiftc, clang, xcodebuild) is running."),
         QStringLiteral("Automatically pauses heavy local AI models when compiling in Xcode/VS Code to preserve CPU/GPU "
                        "cycles")},
        {QStringLiteral("Build Turbo Proactive Cooling"), QStringLiteral("PRIMING"),
         QStringLiteral("Detect compilers and proactively spool fans to 100% to avoid thermal throttling."),
         QStringLiteral("Instantly primes and spins up fans to 100% when active builds start to prevent thermal CPU "
                        "throttling")},
        {QStringLiteral("Docker / Colima VM Auto-Sleep"), QStringLiteral("AUTO-SLEEP"),
         QStringLiteral("Automatically hibernate container VMs when active container load is zero."),
         QStringLiteral("Automatically suspends background VMs (Colima, Docker, Podman) when active containers are "
                        "idle")},
        {QStringLiteral("Unplugged Battery Shield"), QStringLiteral("DC POWER"),
         QStringLiteral("Auto-ejects models and hibernates VM containers on battery below 30%"),
         QStringLiteral("Throttles local AI GPU/VRAM models if your laptop battery transitions to DC power and drops "
                        "below 30%")},
        {QStringLiteral("Smart Pause Thermal Protector"), QString(),
         QStringLiteral("Pause heavy training runs if battery < 20% or Temp > 88°C"),
         QStringLiteral("Automatically suspends background model processes if core CPU temperatures exceed 88°C to "
                        "prevent thermal stress")},
    };
    return texts;
}

// For 2 this gives "VRAM Shield Active: Suspending 2 local AI process(es)".
QString OptimizerSubTab::shieldStatusText(qsizetype suspendedCount) {
    return QStringLiteral("VRAM Shield Active: Suspending ") + QString::number(suspendedCount) +
           QStringLiteral(" local AI process(es)");
}

namespace {
// Reads and writes of the five switches, in card order.
struct CardBinding {
    // The first four reads give false when the service is missing, so those cards then show
    // unchecked.
    std::function<bool(LocalAIService*)> read;
    std::function<void(LocalAIService*, bool)> write;
};

const QList<CardBinding>& bindings() {
    static const QList<CardBinding> list = {
        {[](LocalAIService* s) { return s && s->compileAutoSuspendEnabled(); },
         [](LocalAIService* s, bool on) {
             // Setters are called only on a real change; an equal value writes nothing and so
             // emits no change signal.
             if (s && s->compileAutoSuspendEnabled() != on) s->setCompileAutoSuspendEnabled(on);
         }},
        {[](LocalAIService* s) { return s && s->buildTurboEnabled(); },
         [](LocalAIService* s, bool on) {
             if (s && s->buildTurboEnabled() != on) s->setBuildTurboEnabled(on);
         }},
        {[](LocalAIService* s) { return s && s->vmAutoSleepEnabled(); },
         [](LocalAIService* s, bool on) {
             if (s && s->vmAutoSleepEnabled() != on) s->setVmAutoSleepEnabled(on);
         }},
        {[](LocalAIService* s) { return s && s->batteryShieldEnabled(); },
         [](LocalAIService* s, bool on) {
             if (s && s->batteryShieldEnabled() != on) s->setBatteryShieldEnabled(on);
         }},
        {[](LocalAIService*) { return Settings::shared().boolValue(SettingKeys::SmartPauseEnabled); },
         [](LocalAIService*, bool on) { Settings::shared().setValue(SettingKeys::SmartPauseEnabled, on); }},
    };
    return list;
}
}  // namespace

OptimizerSubTab::OptimizerSubTab(const AIWorkspace& services, QWidget* parent) : QWidget(parent), m_services(services) {
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("optimizerSubTab"));
    auto* col = vstack(12);
    setLayout(col);

    auto* header = hstack(kDefaultSpacing, insets(0, 10, 0, 10));
    m_headerSymbol = new SymbolView(QStringLiteral("bolt.fill"), 13, blue());
    m_header = roleText(QStringLiteral("DEVELOPER WORKSPACE SUITE"), systemFont(10, QFont::Bold), LabelRole::Primary);
    header->addWidget(m_headerSymbol, 0, Qt::AlignVCenter);
    header->addWidget(m_header, 0, Qt::AlignVCenter);
    header->addStretch(1);
    col->addLayout(header);

    auto* panel = new RoundedRect(withOpacity(white(), 0.03), 8);
    auto* panelStack = vstack(8, insetsAll(10));
    panel->setLayout(panelStack);
    const auto& texts = cardTexts();
    for (int i = 0; i < texts.size(); ++i) {
        const PolicyCardText& t = texts[i];
        auto* label = new QWidget;
        label->setAttribute(Qt::WA_TranslucentBackground);
        auto* lstack = vstack(2);
        label->setLayout(lstack);
        auto* titleRow = hstack(6);
        auto* title = roleText(t.title, systemFont(11, QFont::Bold), LabelRole::Primary);
        titleRow->addWidget(title, 0, Qt::AlignVCenter);
        if (!t.badge.isEmpty()) {
            // Badges are kept so evaluate can recolour them to the accent.
            auto* badge = new Pill(t.badge, systemFont(7, QFont::Bold), blue(), withOpacity(blue(), 0.2),
                                   QMargins(4, 1, 4, 1), 3);
            m_badges << badge;
            titleRow->addWidget(badge, 0, Qt::AlignVCenter);
        }
        titleRow->addStretch(1);
        lstack->addLayout(titleRow);
        auto* desc = roleText(t.description, systemFont(9), LabelRole::Secondary);
        desc->setWordWrap(true);
        lstack->addWidget(desc);

        // The button lays out the label widget beside its box.
        auto* card = new CheckboxToggle(label);
        card->setObjectName(QStringLiteral("policyCard%1").arg(i + 1));
        setHelp(card, t.help);
        // The binding is copied into the handler, so it does not depend on the list outliving the
        // card.
        const CardBinding binding = bindings()[i];
        // showState's updates are blocked, so this handler runs for clicks and not for states
        // shown by evaluate.
        connect(card, &QAbstractButton::toggled, this, [this, binding](bool on) {
            binding.write(m_services.ai, on);
            // A write that changes nothing notifies nobody: show the stored state again.
            refresh();
        });
        m_cards << card;
        // Dividers go between cards, never above the first.
        if (i > 0) {
            auto* divider = new Divider;
            divider->setObjectName(QStringLiteral("policyDivider"));
            divider->setBackground(withOpacity(white(), 0.05));
            panelStack->addWidget(divider);
        }
        panelStack->addWidget(card);
        // The status row sits right under the first card, before the second card's divider.
        if (i == 0) {
            m_statusRow = new QWidget;
            m_statusRow->setAttribute(Qt::WA_TranslucentBackground);
            auto* status = hstack(6, insets(0, 20, 0, 0));
            m_statusRow->setLayout(status);
            m_spinner = new Spinner;
            m_spinner->setFixedSize(12, 12);
            m_spinner->setScale(0.375);
            m_statusText = new Text(QString(), systemFont(9, QFont::DemiBold), blue());
            m_statusText->setWordWrap(true);
            status->addWidget(m_spinner, 0, Qt::AlignVCenter);
            status->addWidget(m_statusText, 1, Qt::AlignVCenter);
            panelStack->addWidget(m_statusRow);
        }
    }
    auto* panelBox = hstack(0, insets(0, 10, 0, 10));
    panelBox->addWidget(panel);
    col->addLayout(panelBox);
    col->addStretch(1);

    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    LocalAIService* ai = services.ai;
    m_refresh->follow(ai, &LocalAIService::compileAutoSuspendEnabledChanged);
    m_refresh->follow(ai, &LocalAIService::buildTurboEnabledChanged);
    m_refresh->follow(ai, &LocalAIService::vmAutoSleepEnabledChanged);
    m_refresh->follow(ai, &LocalAIService::batteryShieldEnabledChanged);
    m_refresh->follow(ai, &LocalAIService::suspendedPIDsChanged);
    m_refresh->follow(services.theme, &ThemeManager::currentThemeChanged);
    // The settings key is followed because the fifth switch has no service signal.
    m_refresh->followSettings({SettingKeys::SmartPauseEnabled});
    refresh();
}

void OptimizerSubTab::refresh() { m_refresh->now(); }

void OptimizerSubTab::evaluate() {
    const QColor accent = aiAccent(m_services.theme);
    LocalAIService* ai = m_services.ai;
    m_headerSymbol->setColor(accent);
    for (int i = 0; i < m_cards.size(); ++i) {
        m_cards[i]->setTint(accent);
        // bindings()[i] is read for card i, so a card shows the switch it writes.
        m_cards[i]->showState(bindings()[i].read(ai));
    }
    for (Pill* b : m_badges) b->setColors(accent, withOpacity(accent, 0.2));
    // A missing service counts as zero held processes, which hides the status row.
    const qsizetype held = ai ? ai->suspendedPIDs().size() : 0;
    m_statusRow->setVisible(held > 0);
    m_statusText->setText(shieldStatusText(held));
    m_statusText->setColor(accent);
}

}  // namespace vigil
