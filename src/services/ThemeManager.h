#pragma once
// Holds the application's current theme, restores it at start and stores
// every assignment in the settings ("appTheme").
#include <QObject>

#include "services/AppTheme.h"

namespace vigil {

class ThemeManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(vigil::AppTheme currentTheme READ currentTheme WRITE setCurrentTheme NOTIFY currentThemeChanged)
public:
    // Created on first use; reads "appTheme" once.
    static ThemeManager& shared();

    AppTheme currentTheme() const { return m_currentTheme; }
    // Notifies only on a change; writes the setting on every assignment.
    void setCurrentTheme(AppTheme theme);

signals:
    void currentThemeChanged();

private:
    ThemeManager();
    AppTheme m_currentTheme = AppTheme::Standard;
};

}  // namespace vigil
