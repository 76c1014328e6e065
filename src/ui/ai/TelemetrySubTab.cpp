/*
 * Builds the AI tab's telemetry column and, at its top, the sandbox switch row. The row sends each
 * toggle change to the local AI service as a demo-mode write through apply. Evaluate then mirrors
 * the service's flag back into the toggle, symbol and tint, so the service alone holds the
 * switch's state. Evaluate is reached through m_refresh, which the constructor hooks to the
 * service's demo-mode signal and the theme signal before the first refresh.
 */
#include "ui/ai/TelemetrySubTab.h"

#include "services/LocalAIService.h"
#include "services/ThemeManager.h"
#include "ui/ai/LoadedModelList.h"
#include "ui/ai/MLProcessList.h"
#include "ui/ai/NeuralEngineCard.h"
#include "ui/ai/UnifiedMemoryBlock.h"

namespace vigil {

using namespace kit;

SandboxSwitchRow::SandboxSwitchRow(LocalAIService* ai, ThemeManager* theme, QWidget* parent)
    : RoundedRect(QColor(), 8, parent), m_ai(ai), m_theme(theme) {
    setObjectName(QStringLiteral("sandboxSwitch"));
    auto* row = hstack(kDefaultSpacing, insets(8, 10, 8, 10));
    setLayout(row);
    auto* label = hstack(6);
    m_symbol = new SymbolView(QString(), 12, blue());
    m_label = roleText(QStringLiteral("Offline Developer Sandbox"), systemFont(10, QFont::Bold), LabelRole::Primary);
    label->addWidget(m_symbol, 0, Qt::AlignVCenter);
    label->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addLayout(label);
    row->addStretch(1);
    m_toggle = new ToggleSwitch;
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);
    // The handler goes through apply, which gets a null pointer once the QPointer's service is
    // gone and then writes nothing.
    connect(m_toggle, &QAbstractButton::toggled, this, [this](bool on) { apply(m_ai, on); });

    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    m_refresh->follow(ai, &LocalAIService::demoModeChanged);
    m_refresh->follow(theme, &ThemeManager::currentThemeChanged);
    refresh();
}

void SandboxSwitchRow::apply(LocalAIService* ai, bool on) {
    if (ai && ai->demoMode() != on) ai->setDemoMode(on);
}

void SandboxSwitchRow::refresh() { m_refresh->now(); }

void SandboxSwitchRow::evaluate() {
    const QColor accent = aiAccent(m_theme);
    const bool demo = m_ai && m_ai->demoMode();
    setFill(withOpacity(accent, 0.08));
    m_symbol->setSymbolName(symbolFor(demo));
    m_symbol->setColor(accent);
    m_toggle->setTint(accent);
    // The blocker keeps this programmatic change from firing toggled, which would otherwise call
    // apply again from inside evaluate.
    if (m_toggle->isChecked() != demo) {
        const QSignalBlocker quiet(m_toggle);
        m_toggle->setChecked(demo);
    }
}

TelemetrySubTab::TelemetrySubTab(const AIWorkspace& services, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("telemetrySubTab"));
    auto* col = vstack(12);
    setLayout(col);
    m_sandbox = new SandboxSwitchRow(services.ai, services.theme);
    auto* sandboxBox = hstack(0, insets(0, 10, 0, 10));
    sandboxBox->addWidget(m_sandbox);
    col->addLayout(sandboxBox);

    m_ane = new NeuralEngineCard(services.stats, services.theme);
    auto* aneBox = hstack(0, insets(0, 10, 0, 10));
    aneBox->addWidget(m_ane);
    col->addLayout(aneBox);

    m_memory = new UnifiedMemoryBlock(AIHost::Tab, services.stats, services.theme);
    col->addWidget(m_memory);

    m_models = new LoadedModelList(AIHost::Tab, services.ai, services.theme);
    // The 10 pt side margins match the insets of the hstack boxes around the sandbox row and the
    // Neural Engine card, so every section lines up.
    m_models->layout()->setContentsMargins(10, 0, 10, 0);
    col->addWidget(m_models);

    m_processes = new MLProcessList(AIHost::Tab, services.processMonitor, services.theme);
    m_processes->layout()->setContentsMargins(10, 0, 10, 0);
    col->addWidget(m_processes);
    // The trailing stretch takes the spare height, which keeps the sections packed at the top.
    col->addStretch(1);
}

}  // namespace vigil
