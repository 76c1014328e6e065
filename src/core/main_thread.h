#pragma once
// Helpers for "start a task on the main thread" and delayed main-thread work.
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace vigil {

// Queues fn on the main thread's event loop (never runs it inline).
inline void runOnMain(std::function<void()> fn, QObject* context = nullptr) {
    QObject* target = context ? context : QCoreApplication::instance();
    QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
}

// Where delayed calls go. By default a single-shot timer; tests install a
// manual clock that fires the calls when it is advanced. A hook receives the
// context as given (it may be null) and must drop fn once the context is gone.
using DelayHook = std::function<void(int ms, QObject* context, std::function<void()> fn)>;

inline DelayHook& delayHook() {
    static DelayHook hook;
    return hook;
}

// Replaces where runAfter() sends its calls; an empty hook restores the timers.
inline void setDelayHook(DelayHook hook) { delayHook() = std::move(hook); }

// Runs fn on the main thread after ms milliseconds (dropped if context dies first).
inline void runAfter(int ms, QObject* context, std::function<void()> fn) {
    if (const DelayHook& hook = delayHook()) {
        hook(ms, context, std::move(fn));
        return;
    }
    QTimer::singleShot(ms, context ? context : QCoreApplication::instance(), std::move(fn));
}

}  // namespace vigil
