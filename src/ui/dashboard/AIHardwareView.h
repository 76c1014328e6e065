#pragma once
// The dashboard page "AI Hardware": a header with an "Active" badge, the
// Neural Engine card, the unified-memory card and the graphics-cores card, all
// read from the telemetry and coloured with the theme's accent. No state of
// its own and no actions.
#include <QPointer>
#include <QWidget>

#include "ui/kit/kit.h"

namespace vigil {

class SystemStatsProvider;
class ThemeManager;
class NeuralEngineCard;
class UnifiedMemoryBlock;
class GraphicsCoresCard;

class AIHardwareView : public QWidget {
    Q_OBJECT
public:
    AIHardwareView(SystemStatsProvider* stats, ThemeManager* theme, QWidget* parent = nullptr);

    kit::ScrollView* scrollArea() const { return m_scroll; }
    kit::SymbolView* headerSymbol() const { return m_symbol; }
    kit::Text* title() const { return m_title; }
    kit::Pill* badge() const { return m_badge; }
    NeuralEngineCard* neuralEngineCard() const { return m_ane; }
    UnifiedMemoryBlock* memoryBlock() const { return m_memory; }
    GraphicsCoresCard* graphicsCard() const { return m_gpu; }

private:
    void evaluate();

    QPointer<ThemeManager> m_theme;
    kit::CoalescedRefresh* m_refresh;
    kit::ScrollView* m_scroll;
    kit::SymbolView* m_symbol;
    kit::Text* m_title;
    kit::Pill* m_badge;
    NeuralEngineCard* m_ane;
    UnifiedMemoryBlock* m_memory;
    GraphicsCoresCard* m_gpu;
};

}  // namespace vigil
