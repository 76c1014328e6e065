#pragma once
// The AI tab's first sub-tab: the "Offline Developer Sandbox" switch, the
// Neural Engine card, the unified-memory block, the loaded-model list and the
// AI/ML process list.
#include <QPointer>
#include <QWidget>

#include "ui/ai/ai_parts.h"
#include "ui/kit/kit.h"

namespace vigil {

class NeuralEngineCard;
class UnifiedMemoryBlock;
class LoadedModelList;
class MLProcessList;

// The sandbox switch: the only control that turns the local AI service's demo
// flag off and on. It writes nothing else.
class SandboxSwitchRow : public kit::RoundedRect {
    Q_OBJECT
public:
    SandboxSwitchRow(LocalAIService* ai, ThemeManager* theme, QWidget* parent = nullptr);
    static QString symbolFor(bool demoMode) {
        return demoMode ? QStringLiteral("play.desktopcomputer") : QStringLiteral("network.badge.shield.half.filled");
    }
    // Assigns the flag only when it differs (so observers hear of real changes only).
    static void apply(LocalAIService* ai, bool on);

    void refresh();
    kit::ToggleSwitch* toggle() const { return m_toggle; }
    kit::SymbolView* symbol() const { return m_symbol; }
    kit::Text* label() const { return m_label; }

private:
    void evaluate();

    QPointer<LocalAIService> m_ai;
    QPointer<ThemeManager> m_theme;
    kit::CoalescedRefresh* m_refresh;
    kit::ToggleSwitch* m_toggle;
    kit::SymbolView* m_symbol;
    kit::Text* m_label;
};

class TelemetrySubTab : public QWidget {
    Q_OBJECT
public:
    explicit TelemetrySubTab(const AIWorkspace& services, QWidget* parent = nullptr);

    SandboxSwitchRow* sandboxSwitch() const { return m_sandbox; }
    NeuralEngineCard* neuralEngineCard() const { return m_ane; }
    UnifiedMemoryBlock* memoryBlock() const { return m_memory; }
    LoadedModelList* modelList() const { return m_models; }
    MLProcessList* processList() const { return m_processes; }

private:
    SandboxSwitchRow* m_sandbox;
    NeuralEngineCard* m_ane;
    UnifiedMemoryBlock* m_memory;
    LoadedModelList* m_models;
    MLProcessList* m_processes;
};

}  // namespace vigil
