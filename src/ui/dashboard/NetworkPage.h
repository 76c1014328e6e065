#pragma once
// The dashboard's Network page: download and upload cards, one row per
// listed connection (trackers flagged) with a kill button, and the tips.
#include <QPointer>
#include <QWidget>

#include "services/TelemetryRecords.h"
#include "ui/kit/kit.h"

namespace vigil {

class DashboardContext;
class SystemStatsProvider;
class NetworkCard;
class ActionTipsView;

// Kills the process behind a listed connection, refusing (with a console
// line) a pid that is not plain positive decimal digits, a pid below 2 or
// our own, and a pid that no longer belongs to the listed process (the list
// can be a second old and the pid reused). Answers whether the kill went to
// the provider.
bool killListedConnection(SystemStatsProvider& stats, const ActiveConnection& record, qint64 ownPid);

// One connection: icon, remote address, process badge and pid, status and
// the kill button.
class ConnectionRow : public kit::RoundedRect {
    Q_OBJECT
public:
    explicit ConnectionRow(QWidget* parent = nullptr);
    void setRecord(const ActiveConnection& record, qint64 ownPid);
    const ActiveConnection& record() const { return m_record; }

    kit::SymbolView* icon() const { return m_icon; }
    kit::Text* remoteText() const { return m_remote; }
    kit::Pill* badge() const { return m_badge; }
    kit::Text* pidText() const { return m_pid; }
    kit::Text* statusText() const { return m_status; }
    kit::PlainButton* killButton() const { return m_kill; }
    bool hasKillButton() const { return !m_kill->isHidden(); }

signals:
    void killRequested(const vigil::ActiveConnection& record);

private:
    ActiveConnection m_record;
    bool m_first = true;
    qint64 m_ownPid = 0;
    kit::SymbolView* m_icon;
    kit::Text* m_remote;
    kit::Pill* m_badge;
    kit::Text* m_pid;
    kit::Text* m_status;
    kit::PlainButton* m_kill;
};

class NetworkPage : public QWidget {
    Q_OBJECT
public:
    explicit NetworkPage(DashboardContext& ctx, QWidget* parent = nullptr);
    ~NetworkPage() override;

    void setOwnPid(qint64 pid);
    void refresh();
    int refreshCount() const { return m_refresh->count(); }

    NetworkCard* downloadCard() const { return m_download; }
    NetworkCard* uploadCard() const { return m_upload; }
    QList<ConnectionRow*> connectionRows() const;
    ActionTipsView* tips() const { return m_tips; }

protected:
    // The connection list is sampled while the page is shown.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void evaluate();
    void wantConnections(bool want);

    QPointer<SystemStatsProvider> m_stats;
    bool m_wantsConnections = false;
    qint64 m_ownPid;
    kit::CoalescedRefresh* m_refresh;
    NetworkCard* m_download;
    NetworkCard* m_upload;
    kit::KeyedRows* m_rows;
    ActionTipsView* m_tips;
};

}  // namespace vigil
