#pragma once
// Reading back how well the texts of a window stand out: every text a widget
// draws (labels, button titles, picker segments, the lines a ring draws in
// its centre, the contents of text fields) is found with its box, the box is
// cut out of an image of the whole window, and the text's pixels are
// compared with what lies beneath them, read from the same image.
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>

class QAbstractScrollArea;
class QScrollBar;

namespace vigil::test {

// One text as drawn: the widget that draws it and its box in window
// coordinates.
struct DrawnText {
    QPointer<QWidget> widget;
    QString text;
    QRect box;
    int part = 0;  // which text of the widget (picker segments, ring lines)
};

// The texts window shows now. Texts of hidden or disabled widgets, empty
// texts and texts whose field shows its placeholder are left out; so are
// texts not wholly inside every ancestor (scrolled out of sight or cut by a
// scroll area): those are read at another scroll position.
QList<DrawnText> drawnTexts(QWidget* window);

// The text in box of image: what lies beneath is the box's most common
// colour; the text's colour is the pixel that differs most from it.
struct TextContrast {
    double ratio = 1.0;
    QColor text;
    QColor beneath;
};
TextContrast measureText(const QImage& image, const QRect& box);

// One symbol drawn in a colour that carries a hue (a named hue, a theme's
// accent): the widget that draws it and the square its glyph takes, in
// window coordinates. Only symbols wholly in sight are listed; symbols in a
// part faded on purpose (a placeholder row under an opacity effect) are left
// out, as disabled controls are.
struct DrawnSymbol {
    QPointer<QWidget> widget;
    QString name;
    QRect box;
};
QList<DrawnSymbol> huedSymbols(QWidget* window);

// The handle of a scroll bar that can scroll, as laid out now (window
// coordinates): the handle's box and the bar's whole box, along which the
// handle moves (its track). Only bars wholly in sight are listed.
struct DrawnScrollHandle {
    QPointer<QScrollBar> bar;
    QRect handle;
    QRect track;
};
QList<DrawnScrollHandle> scrollHandles(QWidget* window);

// How the handle stands out from its track: the handle's colour is the most
// common one in the middle of its box, the track's the most common one of
// the bar's box outside the handle.
struct HandleContrast {
    double ratio = 1.0;
    QColor handle;
    QColor track;
};
HandleContrast measureHandle(const QImage& image, const DrawnScrollHandle& handle);

// Every scroll area of window that can scroll, outer ones first.
QList<QAbstractScrollArea*> scrollingAreas(QWidget* window);

// Runs visit(image) with an image of window at every scroll position that
// shows a new part of each of its scroll areas (the top first), and scrolls
// them back to the top afterwards.
void forEachScrollPosition(QWidget* window, const std::function<void(const QImage&)>& visit);

}  // namespace vigil::test
