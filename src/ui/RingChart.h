#pragma once
// A 100 x 100 ring showing a percentage as an arc, with a large figure and a
// small caption in its middle. Figure and caption are the caller's texts.
#include <QColor>
#include <QWidget>

#include "ui/kit/kit.h"

namespace vigil {

class RingChart : public QWidget {
    Q_OBJECT
public:
    RingChart(double percentage, const QString& label, const QColor& color, const QString& title, QWidget* parent = nullptr);

    void setPercentage(double percentage);
    void setLabel(const QString& label);
    void setTitle(const QString& title);
    void setColor(const QColor& color);

    double percentage() const { return m_percentage; }
    // The arc's trim end: percentage / 100, at most 1, not limited below.
    static double trimEnd(double percentage) { return kit::ringTrimEnd(percentage / 100.0); }

    kit::RingView* ring() const { return m_ring; }
    // The large figure and the small caption drawn in the ring's middle.
    QString titleText() const { return m_ring->centerLineText(0); }
    QString captionText() const { return m_ring->centerLineText(1); }

private:
    double m_percentage;
    kit::RingView* m_ring;
};

// One legend line: a coloured dot, a label and a right-aligned value.
class LegendItem : public QWidget {
    Q_OBJECT
public:
    LegendItem(const QColor& color, const QString& label, const QString& value, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    void setLabel(const QString& label);
    void setValue(const QString& value);

    kit::Dot* dot() const { return m_dot; }
    kit::Text* labelText() const { return m_label; }
    kit::Text* valueText() const { return m_value; }

private:
    kit::Dot* m_dot;
    kit::Text* m_label;
    kit::Text* m_value;
};

}  // namespace vigil
