#pragma once
// The application object: installs the delegate and declares the
// "Performance Presets" tray item whose menu applies presets.
#include <QObject>
#include <QString>
#include <memory>

class QSystemTrayIcon;
class QMenu;

namespace vigil {

class AppDelegate;
class PresetManager;

class VigilometerApp : public QObject {
    Q_OBJECT
public:
    explicit VigilometerApp(QObject* parent = nullptr);
    ~VigilometerApp() override;

    // Finishes launching: the delegate's launch sequence.
    void launch();

    AppDelegate* delegate() const { return m_appDelegate.get(); }
    PresetManager* presetManager() const { return m_presetManager; }
    QSystemTrayIcon* presetItem() const { return m_presetItem; }
    QMenu* presetMenu() const { return m_presetMenu; }

    // The symbol the preset item shows: the active preset's.
    QString presetItemSymbol() const { return m_presetItemSymbol; }
    // Re-draws the preset item's icon from the active preset's symbol.
    void updatePresetItemIcon();

private:
    void installPresetItem();

    std::unique_ptr<AppDelegate> m_appDelegate;
    PresetManager* m_presetManager = nullptr;
    QSystemTrayIcon* m_presetItem = nullptr;
    QMenu* m_presetMenu = nullptr;
    QString m_presetItemSymbol;
};

}  // namespace vigil
