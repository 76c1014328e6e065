#pragma once
// The graphics-cores card of the AI Hardware page: the core count and a ring
// gauge of the graphics load.
#include <QPointer>
#include <QWidget>

#include "ui/kit/kit.h"

namespace vigil {

class SystemStatsProvider;
class ThemeManager;

// A ring with a track, an arc from twelve o'clock clockwise over the progress
// (trimmed at a full circle) and the progress as a whole percentage in the
// centre. A change of progress eases the arc over half a second.
class CircularProgressView : public QWidget {
    Q_OBJECT
public:
    explicit CircularProgressView(QWidget* parent = nullptr);

    // The centre text: progress × 100 truncated toward zero, "%"-suffixed and
    // not capped ("--%" when it cannot be shown as a whole number).
    static QString percentText(double progress);

    void setProgress(double progress);
    double progress() const { return m_progress; }
    void setColor(const QColor& color);
    // The colour of the centre text (the primary label colour of the scheme).
    void setTextColor(const QColor& color);
    kit::RingView* ring() const { return m_ring; }
    // The centre text as drawn.
    QString centerText() const { return m_ring->centerLineText(0); }
    QColor centerTextColor() const { return m_ring->centerLines().value(0).color; }

private:
    kit::RingView* m_ring;
    double m_progress = 0;
};

class GraphicsCoresCard : public kit::Card {
    Q_OBJECT
public:
    GraphicsCoresCard(SystemStatsProvider* stats, ThemeManager* theme, QWidget* parent = nullptr);

    static QString coresText(int count) { return QString::number(count) + QStringLiteral(" Cores"); }

    void refresh();
    kit::Text* title() const { return m_title; }
    kit::Text* coresLabel() const { return m_cores; }
    kit::Text* caption() const { return m_caption; }
    CircularProgressView* gauge() const { return m_gauge; }

private:
    void evaluate();

    QPointer<SystemStatsProvider> m_stats;
    QPointer<ThemeManager> m_theme;
    kit::CoalescedRefresh* m_refresh;
    kit::Text* m_title;
    kit::Text* m_cores;
    kit::Text* m_caption;
    CircularProgressView* m_gauge;
};

}  // namespace vigil
