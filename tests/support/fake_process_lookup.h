#pragma once
// A process-name lookup over a scripted process table: no real process is read.
#include <QList>
#include <QMap>
#include <QMutex>
#include <QStringList>
#include <memory>

#include "platform/process_name_lookup.h"

namespace vigil::test {

class FakeProcessLookup : public ProcessNameLookup {
public:
    // Installs a new fake as the process-wide lookup and returns it.
    static std::shared_ptr<FakeProcessLookup> install() {
        auto fake = std::make_shared<FakeProcessLookup>();
        ProcessNameLookup::setShared(fake);
        return fake;
    }

    ProcessLookupResult pidsNamed(const QStringList& names) override {
        QMutexLocker lock(&m_mutex);
        m_queries.append(names);
        ProcessLookupResult r;
        if (!m_error.isEmpty()) {
            r.error = m_error;
            return r;
        }
        r.ok = true;
        for (auto it = m_processes.cbegin(); it != m_processes.cend(); ++it)
            if (names.contains(it.value())) r.pids.append(it.key());
        return r;
    }

    void addProcess(qint32 pid, const QString& name) {
        QMutexLocker lock(&m_mutex);
        m_processes.insert(pid, name);
    }
    void removeProcess(qint32 pid) {
        QMutexLocker lock(&m_mutex);
        m_processes.remove(pid);
    }
    // Every lookup fails with this text (empty: lookups work).
    void failWith(const QString& error) {
        QMutexLocker lock(&m_mutex);
        m_error = error;
    }
    QList<QStringList> queries() const {
        QMutexLocker lock(&m_mutex);
        return m_queries;
    }
    void clearQueries() {
        QMutexLocker lock(&m_mutex);
        m_queries.clear();
    }

private:
    mutable QMutex m_mutex;
    QMap<qint32, QString> m_processes;  // pid -> name
    QString m_error;
    QList<QStringList> m_queries;
};

}  // namespace vigil::test
