#pragma once
// The "Performance Presets" menu: one item per preset (a check mark on the
// active one) and two greyed lines with the preset manager's status and
// battery texts.
#include <QList>
#include <QMenu>
#include <QString>

#include "services/PerformancePreset.h"

namespace vigil {

class PresetManager;

class PresetMenuView : public QMenu {
    Q_OBJECT
public:
    explicit PresetMenuView(PresetManager* presetManager, QWidget* parent = nullptr);

    // "Optimize VRAM & Max Fans" and the other six.
    static QString subtitle(PerformancePreset preset);
    // The item text: raw value, " (", subtitle, ")".
    static QString itemText(PerformancePreset preset);

    QList<QAction*> presetActions() const { return m_presetActions; }
    QAction* statusAction() const { return m_status; }
    QAction* batteryAction() const { return m_battery; }

    // Brings every item up to date with the manager.
    void refresh();

private:
    PresetManager* m_presetManager;
    QList<QAction*> m_presetActions;
    QAction* m_status = nullptr;
    QAction* m_battery = nullptr;
};

}  // namespace vigil
