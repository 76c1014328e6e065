#pragma once
// The System Info page: a header card describing the machine and six titled
// blocks of hardware facts and live figures, with a button that copies a
// plain-text machine report to the clipboard.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "services/TelemetryRecords.h"
#include "ui/kit/shapes.h"

namespace vigil {

class SystemStatsProvider;
class ThemeManager;
class DesktopServices;

namespace kit {
class CoalescedRefresh;
class FilledButton;
class SymbolView;
class Text;
}  // namespace kit

// One label and value of a block.
class InfoRow : public QWidget {
    Q_OBJECT
public:
    InfoRow(const QString& label, const QString& value, QWidget* parent = nullptr);
    QString label() const;
    QString value() const;
    void setValue(const QString& value);

private:
    kit::Text* m_label;
    kit::Text* m_value;
};

// A titled card: an accent symbol and a title, a divider, then the content.
class InfoBlock : public kit::RoundedRect {
    Q_OBJECT
public:
    InfoBlock(const QString& title, const QString& icon, ThemeManager* themeManager, QWidget* parent = nullptr);
    QString title() const;
    QString icon() const;
    QList<InfoRow*> rows() const { return m_rows; }
    InfoRow* addRow(const QString& label, const QString& value);
    void applyTheme();

private:
    QPointer<ThemeManager> m_themeManager;
    kit::SymbolView* m_icon;
    kit::Text* m_title;
    QWidget* m_content;
    QList<InfoRow*> m_rows;
};

class SystemInfoView : public QWidget {
    Q_OBJECT
public:
    // The live figures a redraw reads from the telemetry.
    struct LiveFigures {
        double aiVramTotal = 0;
        double socTemperature = 0;
        QList<double> fanRPMs;
        double throttlingStatus = 0;
        double powerDraw = 0;
        int batteryPercentage = 0;
        bool batteryIsCharging = false;
    };
    struct Line {
        QString label;
        QString value;
        bool operator==(const Line&) const = default;
    };
    struct Block {
        QString title;
        QString icon;
        QList<Line> lines;
    };

    // The twelve-line plain-text report (no line feed after the last line).
    // Each value stays on its line: control characters in it become spaces.
    static QString machineReport(const MachineHardwareInfo& info);
    // The memory figure as the report writes it: the shortest text that reads
    // back as the same number, always with a fractional part ("16.0").
    static QString reportNumber(double value);
    // The six blocks in page order: three for the left column, then three for the right.
    static QList<Block> blocks(const MachineHardwareInfo& info, const LiveFigures& live, const QString& hostUuid,
                               const QString& platformType);
    // "macbook" for a model name containing "MacBook", else "macstudio".
    static QString badgeSymbol(const QString& modelName);
    // The first 12 characters of a fresh unique string, then "...".
    static QString hostUuidText(const QString& uniqueString);
    // The running system and processor architecture, e.g. "Linux x86_64".
    static QString platformType();

    SystemInfoView(SystemStatsProvider* stats, ThemeManager* themeManager, DesktopServices* desktop,
                   QWidget* parent = nullptr);

    // Where fresh unique strings come from (a new UUID each call by default).
    void setUniqueStringSource(std::function<QString()> source);

    bool copiedReport() const { return m_copiedReport; }
    kit::FilledButton* copyButton() const { return m_copyButton; }
    QList<InfoBlock*> infoBlocks() const { return m_blocks; }
    // The value shown beside a label, empty when there is no such row.
    QString valueOf(const QString& label) const;
    QString badgeSymbolName() const;
    QString modelNameText() const;
    QString modelIdentifierText() const;
    QString processorText() const;
    QString osVersionText() const;
    // Redraws now (the page also redraws by itself when a figure changes).
    void refresh();

private:
    void evaluate();
    void copySpecsReport(const MachineHardwareInfo& info);
    void setCopiedReport(bool copied);
    void applyTheme();

    QPointer<SystemStatsProvider> m_stats;
    QPointer<ThemeManager> m_themeManager;
    DesktopServices* m_desktop;
    std::function<QString()> m_uniqueString;
    bool m_copiedReport = false;
    MachineHardwareInfo m_shownInfo;

    class BadgeTile;
    BadgeTile* m_badge = nullptr;
    kit::Text* m_modelName = nullptr;
    kit::Text* m_modelIdentifier = nullptr;
    QWidget* m_identifierPill = nullptr;
    kit::Text* m_processor = nullptr;
    kit::Text* m_osVersion = nullptr;
    kit::FilledButton* m_copyButton = nullptr;
    QList<InfoBlock*> m_blocks;
    kit::CoalescedRefresh* m_refresh = nullptr;
};

}  // namespace vigil
