#pragma once
// The dashboard page that applies performance presets: a header with the
// active profile, a banner describing it, a card per preset, the hardware
// modifier labels of the active preset and a log of what the page applied.
#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "services/PerformancePreset.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vigil {

class PresetManager;
class ThemeManager;

namespace kit {
class Text;
class RoundedRect;
class Spinner;
class SymbolView;
class SymbolBadge;
}  // namespace kit

// A label over a value, as in the hardware modifiers panel.
class TelemetryRow : public QWidget {
    Q_OBJECT
public:
    TelemetryRow(const QString& label, const QString& value, QWidget* parent = nullptr);
    QString label() const { return m_label; }
    QString value() const { return m_value; }
    void setValue(const QString& value);
    void setColours(const QColor& primary, const QColor& secondary);

private:
    QString m_label;
    QString m_value;
    kit::Text* m_labelText;
    kit::Text* m_valueText;
};

// One preset card of the grid; the whole card is the button.
class PresetCard : public QAbstractButton {
    Q_OBJECT
public:
    PresetCard(PerformancePreset preset, QWidget* parent = nullptr);
    PerformancePreset preset() const { return m_preset; }
    bool isActiveCard() const { return m_active; }
    void setState(bool active, bool light);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PerformancePreset m_preset;
    bool m_active = false;
    bool m_light = false;
    kit::SymbolBadge* m_badge;
    kit::SymbolView* m_stateMark;
    kit::Text* m_name;
    kit::Text* m_description;
};

class PerformancePresetsView : public QWidget {
    Q_OBJECT
public:
    explicit PerformancePresetsView(QWidget* parent = nullptr);
    // The page on an explicit manager (tests).
    PerformancePresetsView(PresetManager* presetManager, ThemeManager* themeManager, QWidget* parent = nullptr);

    // The page's own colour for each preset.
    static QColor presetColor(PerformancePreset preset, bool light = false);
    // The four modifier values for a preset, in the panel's order.
    static QStringList modifierLabels();
    static QStringList modifierValues(PerformancePreset preset);

    const QStringList& executionLogs() const { return m_executionLogs; }
    QList<PresetCard*> cards() const { return m_cards; }
    QList<TelemetryRow*> modifierRows() const { return m_modifierRows; }
    // The header's state mark: the badge text while idle, empty while a preset runs.
    QString badgeText() const;
    bool isSpinnerShown() const;
    QString bannerName() const;
    QString bannerDescription() const;
    QString batteryChipText() const;
    QColor bannerBorderColor() const;
    QList<QWidget*> logRows() const;

    // What a tap on a card does (the card's click handler).
    void tapPreset(PerformancePreset preset);

private:
    void build();
    void refresh();
    void appendLog(const QString& line);
    bool isLight() const;
    QColor accent() const;

    PresetManager* m_presetManager;
    ThemeManager* m_themeManager;
    QStringList m_executionLogs;

    kit::SymbolView* m_headerSymbol = nullptr;
    kit::Text* m_headerTitle = nullptr;
    kit::Spinner* m_spinner = nullptr;
    QWidget* m_spinnerFrame = nullptr;
    kit::RoundedRect* m_badge = nullptr;
    kit::Text* m_badgeText = nullptr;

    kit::RoundedRect* m_banner = nullptr;
    kit::SymbolBadge* m_bannerIcon = nullptr;
    kit::Text* m_bannerName = nullptr;
    kit::Text* m_bannerDescription = nullptr;
    kit::RoundedRect* m_batteryChip = nullptr;
    kit::Text* m_batteryText = nullptr;

    QList<PresetCard*> m_cards;
    kit::RoundedRect* m_telemetryPanel = nullptr;
    kit::Text* m_telemetryTitle = nullptr;
    QList<TelemetryRow*> m_modifierRows;
    kit::RoundedRect* m_logsPanel = nullptr;
    kit::Text* m_logsTitle = nullptr;
    QWidget* m_logList = nullptr;
    QVBoxLayout* m_logLayout = nullptr;
};

}  // namespace vigil
