#pragma once
// Stacks: boxes with spacing and insets, and flexible space.
#include <QBoxLayout>
#include <QMargins>
#include <QWidget>

#include "ui/kit/typography.h"

namespace vigil::kit {

// Insets given as top, leading, bottom, trailing (the order the screens name them).
inline QMargins insets(int top, int leading, int bottom, int trailing) { return QMargins(leading, top, trailing, bottom); }
inline QMargins insetsAll(int v) { return QMargins(v, v, v, v); }
inline QMargins insetsHV(int horizontal, int vertical) { return QMargins(horizontal, vertical, horizontal, vertical); }

// A vertical stack. alignment is the cross-axis alignment of its items
// (Qt::AlignLeft for "leading", Qt::AlignHCenter for "centred").
inline QVBoxLayout* vstack(int spacing = kDefaultSpacing, QMargins margins = {}) {
    auto* l = new QVBoxLayout;
    l->setSpacing(spacing);
    l->setContentsMargins(margins);
    return l;
}
// A horizontal stack; items are centred vertically.
inline QHBoxLayout* hstack(int spacing = kDefaultSpacing, QMargins margins = {}) {
    auto* l = new QHBoxLayout;
    l->setSpacing(spacing);
    l->setContentsMargins(margins);
    return l;
}

// Flexible space that takes what is left.
inline void addFlexibleSpace(QBoxLayout* layout) { layout->addStretch(1); }

// Adds a widget to a stack with the given cross-axis alignment.
inline QWidget* add(QBoxLayout* layout, QWidget* w, Qt::Alignment alignment = {}) {
    layout->addWidget(w, 0, alignment);
    return w;
}

// A plain transparent widget holding a layout (a stack as a view).
inline QWidget* wrap(QLayout* layout, QWidget* parent = nullptr) {
    auto* w = new QWidget(parent);
    w->setAttribute(Qt::WA_TranslucentBackground);
    w->setLayout(layout);
    return w;
}

}  // namespace vigil::kit
