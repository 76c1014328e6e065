#pragma once
// The AI Co-Pilot page: a header, the proactive workspace audit (up to four
// rule-based cards, each with one action) and a chat with the rule-based
// co-pilot. The conversation belongs to the page: a new page starts with the
// greeting alone, and an answer that arrives after the page is gone is dropped.
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "ui/kit/shapes.h"

class QLineEdit;
class QScrollArea;
class QShowEvent;
class QVBoxLayout;

namespace vigil {

class SystemStatsProvider;
class LocalAIService;
class BuildCacheService;
class AIService;
class ThemeManager;

namespace kit {
class CappedScrollArea;
class CoalescedRefresh;
class FilledButton;
class Text;
class SymbolBadge;
class SymbolView;
}  // namespace kit

// One audit card: a tinted symbol badge, a title, a description and one button.
class CoPilotAlertCard : public kit::RoundedRect {
    Q_OBJECT
public:
    CoPilotAlertCard(const QString& icon, const QString& title, const QString& description,
                     const QString& buttonTitle, const QColor& buttonColor, std::function<void()> action,
                     QWidget* parent = nullptr);
    QString icon() const { return m_icon; }
    QString title() const;
    QString description() const;
    QString buttonTitle() const;
    QColor buttonColor() const { return m_color; }
    kit::FilledButton* button() const { return m_button; }
    // New texts and colour for the same card (its action stays).
    void setContent(const QString& icon, const QString& title, const QString& description, const QString& buttonTitle,
                    const QColor& buttonColor);

private:
    QString m_icon;
    QColor m_color;
    kit::SymbolBadge* m_badge;
    kit::Text* m_title;
    kit::Text* m_description;
    kit::FilledButton* m_button;
};

class AICoPilotView : public QWidget {
    Q_OBJECT
public:
    struct Message {
        QString role;  // "user" or "ai"
        QString text;
        bool operator==(const Message&) const = default;
    };

    // What the audit reads.
    struct AuditInputs {
        qint64 derivedDataSize = 0;
        int vectorDatabaseCount = 0;
        bool forceTurboCooling = false;
        double socTemperature = 0;
        QStringList modelNames;
        bool demoMode = false;
    };
    enum class CardKind { BuildCache, Containers, Thermal, AIModel };
    enum class CardColor { Accent, Blue, Red, Yellow, Pink };
    struct CardSpec {
        CardKind kind;
        QString icon;
        QString title;
        QString description;
        QString buttonTitle;
        CardColor color;
    };

    static QString greeting();
    // The cards shown for these inputs, in order.
    static QList<CardSpec> auditCards(const AuditInputs& in);
    // Card rules, one by one.
    static bool showsBuildCacheCard(qint64 derivedDataSize);
    static QString buildCacheFigure(qint64 derivedDataSize);
    static QString thermalTemperatureText(double socTemperature);
    static bool showsModelCard(const QStringList& modelNames, bool demoMode);

    AICoPilotView(SystemStatsProvider* stats, LocalAIService* aiService, BuildCacheService* buildCache,
                  AIService* copilot, ThemeManager* themeManager, QWidget* parent = nullptr);

    QList<Message> messages() const { return m_messages; }
    bool isTyping() const { return m_isTyping; }
    QLineEdit* inputField() const { return m_input; }
    kit::FilledButton* sendButton() const { return m_send; }
    QList<CoPilotAlertCard*> cards() const { return m_cards; }
    // The audit's scroll area (at most 280 tall, less where the dashboard's
    // window leaves less room, see fitToWindow) and the message list's (at most 120).
    kit::CappedScrollArea* auditScroll() const { return m_cardScroll; }
    kit::CappedScrollArea* messageScroll() const { return m_messageScroll; }
    // The card with this title, or null.
    CoPilotAlertCard* card(const QString& title) const;
    // The texts of the message bubbles, in order (the typing row excluded).
    QStringList bubbleTexts() const;
    bool typingRowShown() const;
    void refresh();

    // Sends the input text as a question (Return in the field and the send button).
    void sendMessage();

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followEnclosingScroll();
    // In the dashboard's page area, the audit block gives up height (its cards
    // scroll) so that the whole page, the chat's input row included, fits the
    // window; never below its first card.
    void fitToWindow();
    void keepInputInSight();
    void evaluate();
    void appendMessage(const Message& message);
    void runAction(CardKind kind);
    void applyTheme();
    // The card's button label: white, or the readable foreground on its tint.
    void paintCardButton(CoPilotAlertCard* card) const;

    QPointer<SystemStatsProvider> m_stats;
    QPointer<LocalAIService> m_aiService;
    QPointer<BuildCacheService> m_buildCache;
    QPointer<AIService> m_copilot;
    QPointer<ThemeManager> m_themeManager;

    QList<Message> m_messages;
    bool m_isTyping = false;

    kit::Text* m_auditLabel = nullptr;
    QVBoxLayout* m_cardColumn = nullptr;
    kit::CappedScrollArea* m_cardScroll = nullptr;
    kit::CappedScrollArea* m_messageScroll = nullptr;
    QList<CoPilotAlertCard*> m_cards;
    QList<CardKind> m_cardKinds;
    QVBoxLayout* m_messageColumn = nullptr;
    QList<QWidget*> m_messageRows;
    QWidget* m_typingRow = nullptr;
    QList<kit::SymbolView*> m_sparkles;
    QList<kit::RoundedRect*> m_userBubbles;
    QLineEdit* m_input = nullptr;
    kit::FilledButton* m_send = nullptr;
    kit::CoalescedRefresh* m_refresh = nullptr;
    // The scroll area the page sits in (the dashboard's page area), and whether
    // it keeps the input row in sight while the chat grows: from a question
    // until the user scrolls the page.
    QPointer<QScrollArea> m_enclosingScroll;
    // Its viewport, watched for resizes. Kept as a plain object: the filter also
    // sees the events of a scroll area that is being torn down, when it is no
    // longer a QScrollArea and must not be read as one.
    QPointer<QObject> m_enclosingViewport;
    bool m_keepInputInSight = false;
};

}  // namespace vigil
