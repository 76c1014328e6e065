#include "ui/AITabView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/settings.h"
#include "services/BuildCacheService.h"
#include "services/LocalAIService.h"
#include "services/ThemeManager.h"

namespace vigil {

AITabView::AITabView(SystemStatsProvider* stats, ProcessMonitor* processMonitor, QWidget* parent)
    : QWidget(parent),
      m_stats(stats),
      m_processMonitor(processMonitor),
      m_aiService(&LocalAIService::shared()),
      m_advancedMode(Settings::shared().boolValue(SettingKeys::AdvancedMode)),
      m_smartPauseEnabled(Settings::shared().boolValue(SettingKeys::SmartPauseEnabled)) {
    setObjectName(QStringLiteral("aiTabView"));
    // The workspace services the tab reads; the first use of each starts its polling.
    BuildCacheService::shared();
    ThemeManager::shared();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 4, 16, 8);
    column->setSpacing(10);

    auto* title = new QLabel(QStringLiteral("LOCAL AI MONITOR"), this);
    title->setObjectName(QStringLiteral("aiTabTitle"));
    QFont f = title->font();
    f.setPixelSize(11);
    f.setBold(true);
    title->setFont(f);
    column->addWidget(title);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(4);
    const QStringList names = {QStringLiteral("Telemetry"), QStringLiteral("Optimizer"), QStringLiteral("Caches"),
                               QStringLiteral("Servers")};
    for (int i = 0; i < names.size(); ++i) {
        auto* b = new QPushButton(names[i], this);
        b->setCheckable(true);
        b->setFlat(true);
        b->setFocusPolicy(Qt::NoFocus);
        QFont bf = b->font();
        bf.setPixelSize(10);
        bf.setBold(true);
        b->setFont(bf);
        b->setStyleSheet(QStringLiteral(
            "QPushButton { color: rgba(235,235,245,0.6); border: none; border-radius: 6px; padding: 4px 6px; }"
            "QPushButton:checked { color: white; background: rgba(10,132,255,0.25); }"));
        connect(b, &QPushButton::clicked, this, [this, i] { setSelectedSubTab(i); });
        bar->addWidget(b);
        m_subTabButtons << b;
    }
    column->addLayout(bar);
    column->addStretch(1);
    setSelectedSubTab(0);
}

void AITabView::setSelectedSubTab(int index) {
    m_selectedSubTab = index;
    for (int i = 0; i < m_subTabButtons.size(); ++i) m_subTabButtons[i]->setChecked(i == index);
}

}  // namespace vigil
