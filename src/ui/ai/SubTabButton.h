#pragma once
// One button of the AI tab's sub-tab bar: a symbol and a title, white and bold
// on the accent while selected (black where white would not read on it),
// secondary and regular otherwise.
#include <QAbstractButton>

namespace vigil {

class SubTabButton : public QAbstractButton {
    Q_OBJECT
public:
    SubTabButton(const QString& title, const QString& icon, int index, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString icon() const { return m_icon; }
    int index() const { return m_index; }
    bool isSelectedTab() const { return m_selected; }
    // Selected while the tab's selection equals this button's index.
    void setSelectedIndex(int selectedIndex);
    void setAccentColor(const QColor& accent);
    QColor accentColor() const { return m_accent; }
    // What shows behind the bar (the accent may be translucent).
    void setBackdrop(const QColor& backdrop);
    QColor foreground() const;
    QColor background() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Pressed: asks the tab to select this button's index.
    void selectIndex(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_icon;
    int m_index;
    bool m_selected = false;
    QColor m_accent;
    QColor m_backdrop;
};

}  // namespace vigil
