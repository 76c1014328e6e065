/*
 * Builds a QMenu with one action per preset in allCases order, then a separator and two disabled
 * lines for status and battery. refresh re-reads the manager after any of its four change signals,
 * moving the check-mark icon and rewriting both text lines. Choosing an item schedules applyPreset
 * through runOnMain; a QPointer guards the call, so it is skipped if the manager is gone by then.
 */
#include "ui/PresetMenuView.h"

#include <QAction>
#include <QIcon>
#include <QPointer>

#include "core/main_thread.h"
#include "services/PresetManager.h"
#include "ui/kit/colors.h"
#include "ui/kit/symbols.h"

namespace vigil {

QString PresetMenuView::subtitle(PerformancePreset preset) {
    switch (preset.value()) {
    case PerformancePreset::inferenceMax: return QStringLiteral("Optimize VRAM & Max Fans");
    case PerformancePreset::localTraining: return QStringLiteral("Sleep Overrides & Core Boosting");
    case PerformancePreset::compileMax: return QStringLiteral("Suspend Background Engines & Boost Build");
    case PerformancePreset::creativeMax: return QStringLiteral("Flush VRAM & Prioritize Renderers");
    case PerformancePreset::gameMode: return QStringLiteral("Suspend Heavy Processes & Spool Fans");
    case PerformancePreset::ecoDev: return QStringLiteral("Battery Saver & Pause Daemons");
    case PerformancePreset::vanillaMac: return QStringLiteral("Restore Defaults & Clean Helpers");
    }
    // Any preset the switch does not cover gets an empty subtitle, so its item reads as the raw
    // value followed by " ()".
    return {};
}

QString PresetMenuView::itemText(PerformancePreset preset) {
    return preset.rawValue() + QStringLiteral(" (") + subtitle(preset) + QStringLiteral(")");
}

PresetMenuView::PresetMenuView(PresetManager* presetManager, QWidget* parent)
    : QMenu(parent), m_presetManager(presetManager) {
    setObjectName(QStringLiteral("presetMenu"));
    setTitle(QStringLiteral("Performance Presets"));
    for (const PerformancePreset& preset : PerformancePreset::allCases()) {
        // "&" would mark a keyboard mnemonic in a menu item: double it.
        QAction* action = addAction(QString(itemText(preset)).replace(QLatin1Char('&'), QStringLiteral("&&")));
        // refresh compares the stored raw value with the active preset's raw value to decide where
        // the check mark goes.
        action->setData(preset.rawValue());
        // The property keeps the unescaped text, while the visible label carries the doubled
        // ampersands.
        action->setProperty("itemText", itemText(preset));
        // Items stay enabled while a preset runs: a second choice starts a second run.
        connect(action, &QAction::triggered, this, [this, preset] {
            // The manager is captured as a QPointer, so a deferred call finds it null instead of
            // dangling.
            QPointer<PresetManager> manager = m_presetManager;
            runOnMain([manager, preset] {
                if (manager) manager->applyPreset(preset);
            });
        });
        m_presetActions << action;
    }
    addSeparator();
    m_status = addAction(QString());
    m_status->setEnabled(false);
    m_battery = addAction(QString());
    m_battery->setEnabled(false);

    if (m_presetManager) {
        // Each of these four signals triggers a full refresh of every item.
        for (auto signal : {&PresetManager::activePresetChanged, &PresetManager::isExecutingChanged,
                            &PresetManager::currentStatusChanged, &PresetManager::batteryStatusChanged})
            connect(m_presetManager, signal, this, &PresetMenuView::refresh);
    }
    refresh();
}

void PresetMenuView::refresh() {
    // With no manager, the preset items get no icons and the two status lines keep their empty
    // text.
    if (!m_presetManager) return;
    const PerformancePreset active = m_presetManager->activePreset();
    // One check icon, drawn in the menu's text colour at scale 2.0, is built per refresh and
    // shared by whichever item is active.
    const QIcon check(kit::symbolPixmap(QStringLiteral("checkmark"), 12, palette().color(QPalette::Text), 2.0));
    for (QAction* action : m_presetActions) {
        const bool isActive = action->data().toString() == active.rawValue();
        action->setIcon(isActive ? check : QIcon());
        action->setProperty("checkmark", isActive);
    }
    // As with the preset items, ampersands are doubled for display, and the raw text is kept in
    // the "itemText" property.
    auto plain = [](QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); };
    const QString status = QStringLiteral("Active State: ") + m_presetManager->currentStatus();
    const QString battery = QStringLiteral("Macbook Battery: ") + m_presetManager->batteryStatus();
    m_status->setText(plain(status));
    m_status->setProperty("itemText", status);
    m_battery->setText(plain(battery));
    m_battery->setProperty("itemText", battery);
}

}  // namespace vigil
