#pragma once
// One line of a process list: icon, name, an "Ask AI" button with its insight
// popover, an optional freeze/resume button, the priority badge in advanced
// mode, and the figure at the right end ("FROZEN" while the process is frozen).
//
// The row keeps its own insight state (popover shown, the answer once it has
// arrived, loading) for as long as the widget lives; lists keep one widget per
// pid, so the answer survives redraws of the list.
#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/kit/kit.h"

namespace vigil {

class ProcessRow : public QWidget {
    Q_OBJECT
public:
    // The co-pilot call: explains a process by name; done runs on the main
    // thread with the answer unless context is gone by then.
    using Explainer = std::function<void(const QString& name, QObject* context, std::function<void(QString)> done)>;
    // Replaces the co-pilot for every row (tests); an empty function restores it.
    static void setExplainer(Explainer explainer);

    ProcessRow(const QString& icon, const QIcon& image, const QString& name, const QString& value, const QColor& color,
               bool isSuspended, std::function<void()> onToggleSuspend, QWidget* parent = nullptr);

    // New data from the caller; the insight state is kept.
    void setFields(const QString& icon, const QIcon& image, const QString& name, const QString& value, const QColor& color,
                   bool isSuspended, std::function<void()> onToggleSuspend);

    // The "Ask AI" button's action.
    void askAI();

    bool showAIExplanation() const { return m_showAI; }
    std::optional<QString> aiExplanation() const { return m_answer; }
    bool isLoadingAI() const { return m_loading; }

    QString name() const { return m_name; }
    QString value() const { return m_value; }
    bool isSuspended() const { return m_suspended; }
    bool hasFreezeButton() const { return bool(m_onToggle); }

    // Children, for tests and callers.
    QWidget* iconWidget() const { return m_iconHolder; }
    kit::SymbolView* symbolView() const { return m_symbol; }
    QWidget* imageView() const { return m_image; }
    kit::Text* nameLabel() const { return m_nameLabel; }
    kit::PlainButton* askButton() const { return m_ask; }
    kit::PlainButton* freezeButton() const { return m_freeze; }
    QWidget* priorityBadge() const { return m_badge; }
    kit::Text* valueLabel() const { return m_valueLabel; }
    kit::AnchoredPopover* insightPopover() const { return m_popover; }
    kit::Spinner* insightSpinner() const { return m_spinner; }
    kit::Text* insightAnswer() const { return m_answerLabel; }

    // Takes the label colours of the colour scheme the row now sits in.
    void applyScheme();

protected:
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void apply();
    void applyBadge();
    void ensurePopover();
    void applyPopover();

    QString m_icon;
    QIcon m_imageIcon;
    qint64 m_imageKey = 0;  // the icon whose image is shown
    qreal m_imageRatio = 0;
    QString m_name;
    QString m_value;
    QColor m_color;
    bool m_suspended = false;
    std::function<void()> m_onToggle;

    bool m_showAI = false;
    std::optional<QString> m_answer;
    bool m_loading = false;

    QWidget* m_iconHolder;
    kit::SymbolView* m_symbol;
    QWidget* m_image;
    kit::Text* m_nameLabel;
    kit::PlainButton* m_ask;
    kit::PlainButton* m_freeze;
    QWidget* m_badge;
    kit::Text* m_badgeLabel;
    kit::Text* m_valueLabel;
    kit::AnchoredPopover* m_popover = nullptr;
    kit::Spinner* m_spinner = nullptr;
    kit::Text* m_answerLabel = nullptr;
};

}  // namespace vigil
