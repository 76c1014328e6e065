#pragma once
// The dashboard's Settings page: General, Alerts & Notifications, Workspace
// Persona, Theme and Updates. It keeps no state of its own: every control
// writes a persisted setting, the theme manager, the login-item manager or
// starts the update checker, and shows what those hold.
#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <optional>

#include "services/WorkspacePersona.h"

class QSlider;

namespace vigil {

class DashboardContext;

namespace kit {
class Divider;
class FilledButton;
class RoundedRect;
class SegmentedPicker;
class Spinner;
class SymbolView;
class Text;
class ToggleSwitch;
}  // namespace kit

// The threshold label: the value truncated toward zero, then "%" (90.7 -> "90%").
QString cpuThresholdText(double threshold);

// Which form the Updates block shows, and what the check row holds.
struct UpdateBlockState {
    bool offer = false;          // the offer box instead of the check row
    bool checking = false;       // the button is disabled and shows the spinner
    bool showUpToDate = false;   // "You are on the latest version."
    std::optional<QString> error;  // the red line
    bool operator==(const UpdateBlockState&) const = default;
};
UpdateBlockState updateBlockState(bool isChecking, bool hasChecked, bool updateAvailable,
                                  const std::optional<QString>& latestVersion,
                                  const std::optional<QString>& errorMessage);

// The page a persona change leads to: the first page of that persona's suite.
QString firstPageOf(WorkspacePersona persona);

// A text followed by an on/off switch; pressing the text flips the switch too.
class LabeledToggle : public QWidget {
    Q_OBJECT
public:
    explicit LabeledToggle(const QString& text, QWidget* parent = nullptr);
    kit::ToggleSwitch* toggle() const { return m_toggle; }
    kit::Text* label() const { return m_label; }
    QString text() const;
    bool isChecked() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    kit::Text* m_label;
    kit::ToggleSwitch* m_toggle;
};

// The accent-tinted "Start Guided Onboarding Tour" button.
class TourButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TourButton(QWidget* parent = nullptr);
    void setAccent(const QColor& accent);
    QColor accent() const { return m_accent; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_accent;
};

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(DashboardContext& ctx, QWidget* parent = nullptr);

    // General.
    LabeledToggle* launchAtLoginToggle() const { return m_launchAtLogin; }
    LabeledToggle* fullPathToggle() const { return m_fullPath; }
    TourButton* tourButton() const { return m_tourButton; }
    LabeledToggle* advancedModeToggle() const { return m_advancedMode; }
    // Alerts & Notifications.
    QList<LabeledToggle*> alertToggles() const { return m_alertToggles; }
    QSlider* thresholdSlider() const { return m_thresholdSlider; }
    kit::Text* thresholdLabel() const { return m_thresholdLabel; }
    // Persona and theme.
    kit::SegmentedPicker* personaPicker() const { return m_personaPicker; }
    kit::SegmentedPicker* themePicker() const { return m_themePicker; }
    // Updates.
    kit::RoundedRect* offerBox() const { return m_offerBox; }
    kit::Text* offerTitle() const { return m_offerTitle; }
    kit::Text* releaseNotesText() const { return m_releaseNotes; }
    kit::FilledButton* downloadButton() const { return m_downloadButton; }
    QWidget* checkRow() const { return m_checkRow; }
    kit::FilledButton* checkButton() const { return m_checkButton; }
    kit::Spinner* checkSpinner() const { return m_checkSpinner; }
    kit::Text* upToDateText() const { return m_upToDate; }
    kit::Text* errorText() const { return m_error; }
    // The section headings, in order.
    QStringList sectionHeadings() const;

private:
    QWidget* buildGeneral();
    QWidget* buildAlerts();
    QWidget* buildUpdates();
    void addDivider();
    void refreshSettings();
    void refreshLaunchAtLogin();
    void refreshUpdates();
    void applyTheme();
    void onPersonaStored();

    DashboardContext& m_ctx;
    WorkspacePersona m_persona;
    QList<kit::Text*> m_headings;
    QList<kit::Divider*> m_dividers;
    QList<kit::Text*> m_primaryTexts;
    QList<kit::Text*> m_secondaryTexts;

    LabeledToggle* m_launchAtLogin = nullptr;
    LabeledToggle* m_fullPath = nullptr;
    TourButton* m_tourButton = nullptr;
    LabeledToggle* m_advancedMode = nullptr;
    QList<LabeledToggle*> m_alertToggles;
    QSlider* m_thresholdSlider = nullptr;
    kit::Text* m_thresholdLabel = nullptr;
    kit::SegmentedPicker* m_personaPicker = nullptr;
    kit::SegmentedPicker* m_themePicker = nullptr;

    kit::RoundedRect* m_offerBox = nullptr;
    kit::SymbolView* m_offerIcon = nullptr;
    kit::Text* m_offerTitle = nullptr;
    kit::Text* m_releaseNotes = nullptr;
    kit::FilledButton* m_downloadButton = nullptr;
    QWidget* m_checkRow = nullptr;
    kit::FilledButton* m_checkButton = nullptr;
    kit::Spinner* m_checkSpinner = nullptr;
    kit::Text* m_upToDate = nullptr;
    kit::Text* m_error = nullptr;
};

}  // namespace vigil
