#pragma once
// The Help Guide page: a header and eight numbered cards of fixed reading
// matter. It keeps no state; the only thing it follows is the theme's accent.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace vigil {

class ThemeManager;

namespace kit {
class MarkdownText;
class SymbolView;
class Text;
}  // namespace kit

class AIGuideView : public QWidget {
    Q_OBJECT
public:
    enum class IconColor { Accent, Blue, Orange };
    struct Section {
        QString symbol;
        IconColor iconColor;
        QString title;
        QString body;  // inline Markdown
    };
    // The eight cards, in order.
    static const QList<Section>& sections();
    // The line above card 2's body.
    static QString unfreezeLine();

    explicit AIGuideView(ThemeManager* themeManager, QWidget* parent = nullptr);

    kit::SymbolView* headerSymbol() const { return m_headerSymbol; }
    QList<kit::SymbolView*> cardSymbols() const { return m_cardSymbols; }
    QList<kit::Text*> cardTitles() const { return m_cardTitles; }
    QList<kit::MarkdownText*> cardBodies() const { return m_cardBodies; }
    kit::MarkdownText* unfreezeLabel() const { return m_unfreeze; }

private:
    void applyTheme();

    QPointer<ThemeManager> m_themeManager;
    kit::SymbolView* m_headerSymbol = nullptr;
    QList<kit::SymbolView*> m_cardSymbols;
    QList<kit::Text*> m_cardTitles;
    QList<kit::MarkdownText*> m_cardBodies;
    kit::MarkdownText* m_unfreeze = nullptr;
};

}  // namespace vigil
