#pragma once
// Redraw scheduling for views that follow observable properties: many
// changes in one pass of the event loop (one telemetry sample sets dozens of
// properties) lead to one evaluation of the view.
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace vigil::kit {

class CoalescedRefresh : public QObject {
    Q_OBJECT
public:
    CoalescedRefresh(QObject* owner, std::function<void()> evaluate);

    // Asks for one evaluation on the next pass of the event loop. A view in a
    // window that asks to be spared (the window's "defersHiddenRefresh"
    // property) is not evaluated while that window is out of sight (hidden,
    // minimised or not exposed); it is evaluated once, at once, when the
    // window can be seen again. Requests in between start no timer.
    void schedule();
    // Evaluates now (drops a pending request).
    void now();
    bool isPending() const { return m_pending; }
    // True for a window that cannot be seen: hidden, minimised, or not
    // exposed by the window system (covered, on a platform that says so).
    static bool isOutOfSight(const QWidget* window);
    // How many evaluations have run.
    int count() const { return m_count; }

    // Calls schedule() whenever sender emits signal (nothing for a null sender).
    template <typename Sender, typename Signal>
    void follow(const Sender* sender, Signal signal) {
        if (sender) connect(sender, signal, this, &CoalescedRefresh::schedule);
    }
    // Follows the persisted settings with these keys.
    void followSettings(const QStringList& keys);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool deferredWhileHidden();
    void watchHandleOf(QWidget* window);

    std::function<void()> m_evaluate;
    QPointer<QObject> m_watchedWindow;
    QPointer<QObject> m_watchedHandle;
    bool m_deferred = false;
    bool m_pending = false;
    int m_count = 0;
};

}  // namespace vigil::kit
