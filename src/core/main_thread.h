#pragma once
// Helpers for "start a task on the main thread" and delayed main-thread work.
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <functional>

namespace vigil {

// Queues fn on the main thread's event loop (never runs it inline).
inline void runOnMain(std::function<void()> fn, QObject* context = nullptr) {
    QObject* target = context ? context : QCoreApplication::instance();
    QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
}

// Runs fn on the main thread after ms milliseconds (dropped if context dies first).
inline void runAfter(int ms, QObject* context, std::function<void()> fn) {
    QTimer::singleShot(ms, context ? context : QCoreApplication::instance(), std::move(fn));
}

}  // namespace vigil
