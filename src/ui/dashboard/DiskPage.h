#pragma once
// The Disk page (also "Developer Caches", "Creator Caches" and "Game Caches"):
// the simulated junk sweep, the model-hub sweeper, the persona's cache
// sweepers, the storage card, a health line and tips.
//
// The busy and result flags of the junk and model-hub cards live in the
// dashboard context, so the work a card starts runs on and keeps them
// current when the page is left; the page only shows them.
#include <QPointer>
#include <QString>
#include <QWidget>

#include "services/WorkspacePersona.h"

namespace vigil {

class DashboardContext;
class CacheSweeperCard;
class SystemStatsProvider;

namespace kit {
class CoalescedRefresh;
class FilledButton;
class Text;
class RoundedRect;
}  // namespace kit

namespace DiskActions {

// Which control a sweeper card shows.
enum class ControlKind { Busy, Button, None };

struct Control {
    ControlKind kind = ControlKind::None;
    QString text;
    QString symbol;   // buttons only
    enum class Tint { Blue, Red, Accent } tint = Tint::Blue;
    bool operator==(const Control&) const = default;
};

// The junk card's control for the context's junk flags.
Control junkControl(const DashboardContext& ctx);
// The model-hub card's control for the context's flags and the measured size (GB).
Control modelHubControl(const DashboardContext& ctx, double huggingFaceCacheSizeInGB);

inline constexpr int kJunkScanMs = 1500;
inline constexpr int kModelHubScanMs = 1200;
inline constexpr int kSuccessMs = 5000;

// The four actions. Each runs on after the page is gone (its continuations
// are tied to the context) and writes the context's flags. A model-cache
// purge that the telemetry refused ends without the success box.
void startJunkScan(DashboardContext& ctx);
void startJunkClean(DashboardContext& ctx);
void startModelHubScan(DashboardContext& ctx);
void startModelHubPurge(DashboardContext& ctx);

}  // namespace DiskActions

class DiskPage : public QWidget {
    Q_OBJECT
public:
    // The storage card's figures.
    struct StorageFigures {
        double fraction = 0;   // of the bar, 0..1
        QString usedPercent;   // "%d%% Used"
        QString capacity;      // "%.1f GB / %.1f GB"
        QString written;       // "%.1f TB Written"
        bool operator==(const StorageFigures&) const = default;
    };
    // A total of 0 (not read yet), or a figure that is not a number, gives
    // "0% Used" and an empty bar.
    static StorageFigures storageFigures(double diskUsed, double diskTotal);

    static QStringList tips();

    explicit DiskPage(DashboardContext& ctx, QWidget* parent = nullptr);

    // What the page shows now (tests).
    DiskActions::Control junkControlShown() const;
    DiskActions::Control modelHubControlShown() const;
    kit::FilledButton* junkButton() const { return m_junkButton; }
    kit::FilledButton* modelHubButton() const { return m_hubButton; }
    bool junkSuccessShown() const;
    bool modelHubSuccessShown() const;
    bool hasModelHubCard() const;
    CacheSweeperCard* sweeperCard() const { return m_sweeper; }
    StorageFigures storageShown() const { return m_storageShown; }
    // The bar's fill width in pixels at its current width.
    double barFillWidth() const;
    QString usedPercentText() const;
    QString capacityText() const;
    QString writtenText() const;
    void refresh();

private:
    void evaluate();
    void rebuildPersonaSection();
    void applyControl(const DiskActions::Control& c, QWidget* busy, kit::Text* busyText, kit::RoundedRect* busyFill,
                      kit::FilledButton* button);

    QPointer<DashboardContext> m_ctx;
    QPointer<SystemStatsProvider> m_stats;
    WorkspacePersona m_persona;
    bool m_personaBuilt = false;
    DiskActions::Control m_junkShown;
    DiskActions::Control m_hubShown;
    StorageFigures m_storageShown;

    QWidget* m_junkBusy = nullptr;
    kit::Text* m_junkBusyText = nullptr;
    kit::RoundedRect* m_junkBusyFill = nullptr;
    kit::FilledButton* m_junkButton = nullptr;
    QWidget* m_junkSuccess = nullptr;

    QWidget* m_personaHolder = nullptr;
    QWidget* m_hubCard = nullptr;
    QWidget* m_hubBusy = nullptr;
    kit::Text* m_hubBusyText = nullptr;
    kit::RoundedRect* m_hubBusyFill = nullptr;
    kit::FilledButton* m_hubButton = nullptr;
    QWidget* m_hubSuccess = nullptr;
    QList<QWidget*> m_accentWidgets;
    CacheSweeperCard* m_sweeper = nullptr;

    class UsageBar;
    UsageBar* m_bar = nullptr;
    kit::Text* m_usedPercent = nullptr;
    kit::Text* m_capacity = nullptr;
    kit::Text* m_written = nullptr;
    kit::CoalescedRefresh* m_refresh = nullptr;
};

}  // namespace vigil
