#pragma once
// The AI tab's Optimizer sub-tab: five policy cards drawn as checkboxes, four
// bound to the local AI service's switches and one to the stored
// "smartPauseEnabled" setting, and a status row while the compile shield holds
// stopped processes.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "ui/ai/ai_parts.h"
#include "ui/kit/kit.h"

namespace vigil {

// A checkbox toggle: a box symbol (filled in the tint while on) beside a
// label; the whole row is the click target and flips the state.
class CheckboxToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit CheckboxToggle(QWidget* label, QWidget* parent = nullptr);
    static QString boxSymbol(bool on) { return on ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"); }
    void setTint(const QColor& tint);
    // Shows a state without emitting toggled.
    void showState(bool on);
    kit::SymbolView* box() const { return m_box; }
    QWidget* label() const { return m_label; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    void applyBox();

    kit::SymbolView* m_box;
    QWidget* m_label;
    QColor m_tint;
};

// One policy card's fixed texts.
struct PolicyCardText {
    QString title;
    QString badge;  // empty: no badge
    QString description;
    QString help;
};

class OptimizerSubTab : public QWidget {
    Q_OBJECT
public:
    explicit OptimizerSubTab(const AIWorkspace& services, QWidget* parent = nullptr);

    static const QList<PolicyCardText>& cardTexts();
    static QString shieldStatusText(qsizetype suspendedCount);

    void refresh();

    kit::Text* header() const { return m_header; }
    kit::SymbolView* headerSymbol() const { return m_headerSymbol; }
    const QList<CheckboxToggle*>& cards() const { return m_cards; }
    const QList<kit::Pill*>& badges() const { return m_badges; }
    QWidget* shieldStatusRow() const { return m_statusRow; }
    kit::Text* shieldStatusLabel() const { return m_statusText; }

private:
    void evaluate();

    AIWorkspace m_services;
    kit::CoalescedRefresh* m_refresh;
    kit::SymbolView* m_headerSymbol;
    kit::Text* m_header;
    QList<CheckboxToggle*> m_cards;
    QList<kit::Pill*> m_badges;
    QWidget* m_statusRow;
    kit::Spinner* m_spinner;
    kit::Text* m_statusText;
};

}  // namespace vigil
