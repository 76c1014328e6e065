#pragma once
// A manual clock for delayed calls: while installed, every runAfter() call is
// kept here and fires only when the test advances the clock past its due time,
// in due order (calls made while firing are fired too once due). A call whose
// context object is gone by then is dropped, as a timer's would be.
#include <QObject>
#include <QPointer>
#include <algorithm>
#include <functional>
#include <vector>

#include "core/main_thread.h"

namespace vigil::test {

class ManualDelays {
public:
    ManualDelays() {
        setDelayHook([this](int ms, QObject* context, std::function<void()> fn) {
            m_pending.push_back({m_now + std::max(ms, 0), m_sequence++, context != nullptr, QPointer<QObject>(context),
                                 std::move(fn)});
            m_requested.push_back(ms);
        });
    }
    ~ManualDelays() { setDelayHook({}); }
    ManualDelays(const ManualDelays&) = delete;
    ManualDelays& operator=(const ManualDelays&) = delete;

    // Moves the clock forward by ms and fires every call that has come due.
    void advance(qint64 ms) {
        const qint64 target = m_now + ms;
        for (;;) {
            auto next = std::min_element(m_pending.begin(), m_pending.end(), [](const Call& a, const Call& b) {
                return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
            });
            if (next == m_pending.end() || next->due > target) break;
            Call call = std::move(*next);
            m_pending.erase(next);
            m_now = call.due;
            if (call.hasContext && !call.context) continue;
            call.fn();
        }
        m_now = target;
    }

    qint64 now() const { return m_now; }
    int pendingCount() const { return static_cast<int>(m_pending.size()); }
    // The delays asked for, in the order they were asked.
    const std::vector<int>& requested() const { return m_requested; }

private:
    struct Call {
        qint64 due;
        qint64 sequence;
        bool hasContext;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    qint64 m_now = 0;
    qint64 m_sequence = 0;
    std::vector<Call> m_pending;
    std::vector<int> m_requested;
};

}  // namespace vigil::test
