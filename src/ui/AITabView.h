#pragma once
// The popover's AI tab (tab 4): the local AI workspace. A header with the
// local model server's status, a bar of four sub-tab buttons and a scroll
// area with the selected sub-tab: Telemetry, Optimizer, Caches or Servers.
// The tab only hosts the sub-tabs; each lives in src/ui/ai/.
#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "services/LocalAIRecords.h"
#include "ui/ai/ai_parts.h"
#include "ui/kit/kit.h"

namespace vigil {

class SystemStatsProvider;
class ProcessMonitor;
class SubTabButton;

class AITabView : public QWidget {
    Q_OBJECT
public:
    // The popover's form: the shared workspace services (taking each starts
    // its polling the first time).
    AITabView(SystemStatsProvider* stats, ProcessMonitor* processMonitor, QWidget* parent = nullptr);
    // Services of the caller's choosing (tests).
    explicit AITabView(const AIWorkspace& services, QWidget* parent = nullptr);

    // Pure rules.
    static QString statusText(OllamaStatus status) { return ollamaStatusText(status); }
    static QColor statusDotColor(OllamaStatus status);
    // The content shown for a selection: 0 to 3, and 0 for any other value.
    static int contentIndexFor(int selectedSubTab) { return selectedSubTab >= 0 && selectedSubTab <= 3 ? selectedSubTab : 0; }
    static const QStringList& subTabTitles();

    int selectedSubTab() const { return m_selectedSubTab; }
    // Selects a sub-tab. A value outside 0 to 3 shows Telemetry with no
    // button highlighted. The content is built anew only when it changes.
    void setSelectedSubTab(int index);
    QList<QAbstractButton*> subTabButtons() const;
    QList<SubTabButton*> subTabButtonList() const { return m_buttons; }

    // The content of the selected sub-tab (a TelemetrySubTab, OptimizerSubTab,
    // CachesSubTab or ServersSubTab).
    QWidget* currentSubTab() const { return m_content; }
    kit::ScrollView* scrollArea() const { return m_scroll; }
    kit::Text* title() const { return m_title; }
    kit::SymbolView* titleSymbol() const { return m_titleSymbol; }
    kit::Text* statusLabel() const { return m_statusText; }
    kit::Dot* statusDot() const { return m_statusDot; }
    const AIWorkspace& services() const { return m_services; }

private:
    void build();
    void evaluate();
    void showContent(int contentIndex);

    AIWorkspace m_services;
    bool m_advancedMode = false;
    bool m_smartPauseEnabled = false;
    int m_selectedSubTab = 0;
    int m_contentIndex = -1;
    kit::CoalescedRefresh* m_refresh = nullptr;
    kit::SymbolView* m_titleSymbol = nullptr;
    kit::Text* m_title = nullptr;
    kit::Dot* m_statusDot = nullptr;
    kit::Text* m_statusText = nullptr;
    QList<SubTabButton*> m_buttons;
    kit::ScrollView* m_scroll = nullptr;
    QPointer<QWidget> m_content;
};

}  // namespace vigil
