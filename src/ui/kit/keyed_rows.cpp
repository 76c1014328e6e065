/*
 * Keeps one widget per distinct key in a vertical layout. sync() removes the rows of keys that
 * left, refreshes or builds the rest through the caller's callbacks, and reorders the layout to
 * match the key list, which rows() and rowAt() then follow.
 */
#include "ui/kit/keyed_rows.h"

#include <QSet>

namespace vigil::kit {

KeyedRows::KeyedRows(int spacing, QWidget* parent) : QWidget(parent), m_stack(new QVBoxLayout(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(spacing);
}

void KeyedRows::sync(const QList<qint64>& keys, const std::function<QWidget*(int)>& make,
                     const std::function<void(QWidget*, int)>& update) {
    // The first occurrence of a key wins; repeated keys get no second row.
    QList<qint64> order;
    QSet<qint64> seen;
    QList<int> index;
    // index keeps each key's position in the raw list, which is what the callbacks receive: keys
    // [5, 7, 5, 9] give order [5, 7, 9] and index [0, 1, 3].
    for (int i = 0; i < keys.size(); ++i) {
        if (seen.contains(keys[i])) continue;
        seen.insert(keys[i]);
        order << keys[i];
        index << i;
    }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!seen.contains(it.key())) {
            m_stack->removeWidget(it.value());
            it.value()->deleteLater();
            // deleteLater frees the row only back in the event loop, so hiding takes it off screen
            // at once.
            it.value()->hide();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    for (int pos = 0; pos < order.size(); ++pos) {
        QWidget* w = m_rows.value(order[pos], nullptr);
        if (w) {
            update(w, index[pos]);
            // Taking a row out and putting it back relayouts the list: only
            // a row that moved is.
            if (m_stack->indexOf(w) != pos) {
                m_stack->removeWidget(w);
                m_stack->insertWidget(pos, w);
            }
        } else {
            w = make(index[pos]);
            m_rows.insert(order[pos], w);
            m_stack->insertWidget(pos, w);
        }
        w->show();
    }
    m_order = order;
}

QList<QWidget*> KeyedRows::rows() const {
    QList<QWidget*> out;
    for (qint64 k : m_order) out << m_rows.value(k);
    return out;
}

}  // namespace vigil::kit
