#pragma once
// One background thread that runs jobs one after the other, in the order they
// were posted, and hands each job's result back to the thread of a context
// object (the main thread for services). Used for the samplers' slow parts:
// child processes, folder walks and large /proc scans, so that the GUI
// thread never waits for them.
//
// The destructor waits for the running job; results that arrive after their
// context object is gone are dropped.
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <type_traits>

namespace vigil {

class SerialWorker {
public:
    explicit SerialWorker(const QString& name = QString()) {
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(-1);  // one thread for the worker's whole life
        if (!name.isEmpty()) m_pool.setObjectName(name);
    }
    ~SerialWorker() { m_pool.waitForDone(); }
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Runs work() on the worker thread, then done(result) on context's thread.
    template <typename Work, typename Done>
    void post(QObject* context, Work work, Done done) {
        QPointer<QObject> guard(context);
        m_pool.start([guard, work = std::move(work), done = std::move(done)]() mutable {
            using Result = std::invoke_result_t<Work&>;
            auto result = std::make_shared<Result>(work());
            QObject* target = guard.data();
            if (!target) return;
            QMetaObject::invokeMethod(
                target, [result, done = std::move(done)]() mutable { done(std::move(*result)); },
                Qt::QueuedConnection);
        });
    }

    // Runs work() on the worker thread; nothing comes back.
    void post(std::function<void()> work) { m_pool.start(std::move(work)); }

    // Waits until every posted job has run (tests, shutdown).
    void waitForIdle() { m_pool.waitForDone(); }

private:
    QThreadPool m_pool;
};

}  // namespace vigil
