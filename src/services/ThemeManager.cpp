/*
 * Keeps the single theme instance, restoring the stored theme when it is first built and writing
 * the setting back after every assignment.
 */
#include "services/ThemeManager.h"

#include "core/observable.h"
#include "core/settings.h"

namespace vigil {

ThemeManager& ThemeManager::shared() {
    static ThemeManager* instance = new ThemeManager;
    return *instance;
}

ThemeManager::ThemeManager() {
    Settings& settings = Settings::shared();
    // A stored value that names no theme falls back to Standard, as does an absent key, through
    // the member's default.
    if (settings.contains(SettingKeys::AppTheme))
        m_currentTheme = AppTheme::fromRawValue(settings.stringValue(SettingKeys::AppTheme)).value_or(AppTheme::Standard);
}

void ThemeManager::setCurrentTheme(AppTheme theme) {
    if (assign(m_currentTheme, theme)) emit currentThemeChanged();
    Settings::shared().setValue(SettingKeys::AppTheme, m_currentTheme.rawValue());
}

}  // namespace vigil
