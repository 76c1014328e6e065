#pragma once
// The AI tab's Servers sub-tab: listening local ports with a kill button each,
// vector-database containers with a "Hibernate" button each, the orphaned IDE
// companion processes with one purge button, and the connect latency of the
// listening ports.
#include <QPointer>
#include <QWidget>

#include "services/LocalAIRecords.h"
#include "ui/ai/ai_parts.h"
#include "ui/kit/kit.h"

namespace vigil {

class EndpointLatencySection;

// One listening port.
class PortRow : public kit::RoundedRect {
    Q_OBJECT
public:
    explicit PortRow(QWidget* parent = nullptr);
    void setPort(const LocalPortInfo& port, const QColor& accent, bool killable);
    qint32 pid() const { return m_pid; }
    kit::Text* nameLabel() const { return m_name; }
    kit::Pill* portChip() const { return m_chip; }
    kit::Text* pidLabel() const { return m_pidLabel; }
    TintedButton* killButton() const { return m_kill; }
    // False when the row's process may not be killed from here (its button is hidden).
    bool hasKillButton() const { return m_killable; }

signals:
    void killRequested(qint32 pid);

private:
    qint32 m_pid = 0;
    bool m_killable = true;
    kit::Text* m_name;
    kit::Pill* m_chip;
    kit::Text* m_pidLabel;
    TintedButton* m_kill;
};

// One vector-database container.
class VectorDatabaseRow : public kit::RoundedRect {
    Q_OBJECT
public:
    explicit VectorDatabaseRow(QWidget* parent = nullptr);
    void setDatabase(const VectorDatabaseInfo& db, const QColor& accent);
    QString containerId() const { return m_containerId; }
    kit::Text* nameLabel() const { return m_name; }
    kit::Text* portLabel() const { return m_port; }
    kit::Text* containerLabel() const { return m_container; }
    kit::Text* memoryLabel() const { return m_memory; }
    TintedButton* hibernateButton() const { return m_hibernate; }

signals:
    void hibernateRequested(const QString& containerId);

private:
    QString m_containerId;
    kit::Text* m_name;
    kit::Text* m_port;
    kit::Text* m_container;
    kit::Text* m_memory;
    TintedButton* m_hibernate;
};

// One leaked IDE companion process.
class CompanionRow : public kit::RoundedRect {
    Q_OBJECT
public:
    explicit CompanionRow(QWidget* parent = nullptr);
    void setCompanion(const OrphanedCompanionInfo& companion);
    kit::Text* nameLabel() const { return m_name; }
    kit::Text* pidLabel() const { return m_pid; }
    kit::Text* parentLabel() const { return m_parent; }
    kit::Text* memoryLabel() const { return m_memory; }

private:
    kit::Text* m_name;
    kit::Text* m_pid;
    kit::Text* m_parent;
    kit::Text* m_memory;
};

class ServersSubTab : public QWidget {
    Q_OBJECT
public:
    explicit ServersSubTab(const AIWorkspace& services, QWidget* parent = nullptr);


    // Pure rules.
    static QString listenersText(qsizetype count) { return QString::number(count) + QStringLiteral(" Listeners"); }
    static QString activeText(qsizetype count) { return QString::number(count) + QStringLiteral(" Active"); }
    // Whether a port's process gets a kill button: not pids below 2, not
    // this application (its own proxy listener is among the ports).
    static bool canKill(qint32 pid, qint64 ownPid) { return pid >= 2 && pid != ownPid; }

    void refresh();

    // The pid treated as this application's own (tests may change it).
    void setOwnPid(qint64 pid);

    kit::Text* listenersCount() const { return m_listeners; }
    QWidget* portsEmptyLine() const { return m_portsEmpty; }
    kit::KeyedRows* portRows() const { return m_portRows; }
    PortRow* portRowAt(int i) const { return static_cast<PortRow*>(m_portRows->rowAt(i)); }
    kit::Text* databasesCount() const { return m_active; }
    QWidget* databasesEmptyLine() const { return m_dbEmpty; }
    kit::KeyedRows* databaseRows() const { return m_dbRows; }
    VectorDatabaseRow* databaseRowAt(int i) const { return static_cast<VectorDatabaseRow*>(m_dbRows->rowAt(i)); }
    kit::RoundedRect* companionCard() const { return m_companionCard; }
    QWidget* companionsCleanLine() const { return m_companionsClean; }
    QWidget* companionList() const { return m_companionList; }
    kit::KeyedRows* companionRows() const { return m_companionRows; }
    CompanionRow* companionRowAt(int i) const { return static_cast<CompanionRow*>(m_companionRows->rowAt(i)); }
    TintedButton* purgeButton() const { return m_purge; }
    EndpointLatencySection* latencySection() const { return m_latency; }

private:
    void evaluate();
    void evaluatePorts(const QColor& accent);
    void evaluateDatabases(const QColor& accent);
    void evaluateCompanions(const QColor& accent);

    AIWorkspace m_services;
    qint64 m_ownPid;
    kit::CoalescedRefresh* m_refresh;
    TextKeys m_portKeys;
    TextKeys m_dbKeys;
    kit::Text* m_listeners;
    QWidget* m_portsEmpty;
    kit::KeyedRows* m_portRows;
    kit::Text* m_active;
    QWidget* m_dbEmpty;
    kit::KeyedRows* m_dbRows;
    kit::RoundedRect* m_companionCard;
    QWidget* m_companionsClean;
    QWidget* m_companionList;
    kit::KeyedRows* m_companionRows;
    TintedButton* m_purge;
    EndpointLatencySection* m_latency = nullptr;
};

}  // namespace vigil
