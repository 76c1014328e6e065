#pragma once
// A vertical stack of rows identified by a key (a process id, say): a row
// whose key stays in the list keeps its widget, and with it any state of its
// own; rows whose key left are removed; new keys get new rows.
#include <QHash>
#include <QList>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

namespace vigil::kit {

class KeyedRows : public QWidget {
    Q_OBJECT
public:
    explicit KeyedRows(int spacing = 6, QWidget* parent = nullptr);

    // Brings the rows in line with keys, in that order. make(i) builds the row
    // for keys[i]; update(row, i) refreshes an existing one.
    void sync(const QList<qint64>& keys, const std::function<QWidget*(int)>& make,
              const std::function<void(QWidget*, int)>& update);

    QWidget* row(qint64 key) const { return m_rows.value(key, nullptr); }
    QList<QWidget*> rows() const;
    // The row at a position in the current order; null when out of range.
    QWidget* rowAt(int index) const { return index >= 0 && index < m_order.size() ? m_rows.value(m_order[index]) : nullptr; }
    QList<qint64> keys() const { return m_order; }

private:
    QVBoxLayout* m_stack;
    QHash<qint64, QWidget*> m_rows;
    QList<qint64> m_order;
};

}  // namespace vigil::kit
