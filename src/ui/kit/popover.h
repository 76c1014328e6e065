#pragma once
// A small popover anchored to a widget: a bubble with an arrow that points at
// the anchor, shown below it (above when there is no room). A click outside
// closes it and emits dismissed(); the closing click is not passed on.
#include <QColor>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/kit/colors.h"

namespace vigil::kit {

class AnchoredPopover : public QWidget {
    Q_OBJECT
public:
    explicit AnchoredPopover(QWidget* anchor, ColorScheme scheme = ColorScheme::Dark);

    // The content stack (inset by the default margin).
    QVBoxLayout* stack() const { return m_stack; }
    QWidget* anchor() const { return m_anchor; }

    // Shows the popover at its anchor (or moves it there when shown).
    void present();
    // Lays out again after the content changed and keeps the arrow on the anchor.
    void relayout();

    static constexpr int kArrowHeight = 8;

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void place();
    QPointer<QWidget> m_anchor;
    QVBoxLayout* m_stack;
    ColorScheme m_scheme;
    bool m_arrowUp = true;
    int m_arrowX = 0;
};

}  // namespace vigil::kit
