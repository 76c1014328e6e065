#pragma once
// The unified-memory block: one bar split into memory held by the system, by
// loaded local models and free memory, a three-item legend and the AI memory
// budget. The AI tab shows it bare; the AI Hardware page in a card.
#include <QPointer>
#include <QWidget>

#include "ui/ai/ai_parts.h"
#include "ui/kit/kit.h"

namespace vigil {

class SystemStatsProvider;
class ThemeManager;

// One legend entry: a dot, a label and a value. The tab's form sets the label
// in medium weight and lets the value take the surrounding colour; the page's
// form sets the label in regular weight and the value in the primary colour.
class LegendItemSmall : public QWidget {
    Q_OBJECT
public:
    LegendItemSmall(AIHost host, const QColor& color, const QString& label, const QString& value, QWidget* parent = nullptr);
    void setColor(const QColor& color) { m_dot->setColor(color); }
    void setValue(const QString& value) { m_value->setText(value); }
    kit::Dot* dot() const { return m_dot; }
    kit::Text* label() const { return m_label; }
    kit::Text* value() const { return m_value; }

private:
    kit::Dot* m_dot;
    kit::Text* m_label;
    kit::Text* m_value;
};

// Widths of the bar's three segments as drawn (each at least 2 pt).
struct AllocationWidths {
    double system = 0;
    double ai = 0;
    double free = 0;
};

// The allocation bar.
class AllocationBar : public QWidget {
    Q_OBJECT
public:
    explicit AllocationBar(QWidget* parent = nullptr);
    // Segment widths for a bar of width w. The divisor is the total, never
    // below 1 GB; a share that is not a finite number counts as nothing; a
    // segment is never narrower than 2 pt nor drawn wider than the bar.
    static AllocationWidths widths(double w, double used, double total, double aiUsed);
    void setFigures(double used, double total, double aiUsed);
    void setAccent(const QColor& accent);
    AllocationWidths currentWidths() const { return widths(width(), m_used, m_total, m_ai); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_used = 0, m_total = 0, m_ai = 0;
    QColor m_accent;
};

class UnifiedMemoryBlock : public QWidget {
    Q_OBJECT
public:
    UnifiedMemoryBlock(AIHost host, SystemStatsProvider* stats, ThemeManager* theme, QWidget* parent = nullptr);

    // Pure rules: the legend values and the limit note.
    static QString systemText(double used, double aiUsed);
    static QString aiText(double aiUsed) { return kit::format("%.1fG", aiUsed); }
    static QString freeText(double total, double used);
    static QString limitText(double aiTotal) {
        return QStringLiteral("AI limits: Max safe local VRAM is ") + kit::format("%.1f GB", aiTotal);
    }

    void refresh();

    AIHost host() const { return m_host; }
    // The card around the content (page only; null in the tab).
    kit::Card* card() const { return m_card; }
    kit::Text* title() const { return m_title; }
    AllocationBar* bar() const { return m_bar; }
    LegendItemSmall* systemItem() const { return m_system; }
    LegendItemSmall* aiItem() const { return m_ai; }
    LegendItemSmall* freeItem() const { return m_free; }
    kit::Text* limitNote() const { return m_note; }

private:
    void evaluate();

    AIHost m_host;
    QPointer<SystemStatsProvider> m_stats;
    QPointer<ThemeManager> m_theme;
    kit::CoalescedRefresh* m_refresh;
    kit::Card* m_card = nullptr;
    kit::Text* m_title;
    AllocationBar* m_bar;
    LegendItemSmall* m_system;
    LegendItemSmall* m_ai;
    LegendItemSmall* m_free;
    kit::Text* m_note;
};

}  // namespace vigil
