#pragma once
// The onboarding tour overlay: a backdrop over the whole dashboard (black at
// 0.75, clear on the two walking steps) and a floating card with six progress
// capsules, the step's content, and Back / Skip / Next. The card moves and
// resizes with the step; steps slide in from the trailing edge. The logic is
// OnboardingTourModel's; this file is its frame and the six step views.
#include <QAbstractButton>
#include <QEasingCurve>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "services/AppTheme.h"
#include "ui/dashboard/OnboardingTourModel.h"
#include "ui/kit/frames.h"

class QVariantAnimation;
class QAbstractAnimation;

namespace vigil {

class DashboardContext;
class TourPopoverStep;

namespace tour {

// Text wrapped at word boundaries into lines of at most width pixels; with
// maxLines > 0 the text stops after that many lines and the last one ends
// with an ellipsis.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines = 0);

// A block of wrapped text with extra space between lines.
class SpacedText : public QWidget {
    Q_OBJECT
public:
    SpacedText(const QString& text, const QFont& font, const QColor& color, Qt::Alignment alignment, int lineSpacing,
               int maxLines = 0, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    int lineSpacing() const { return m_lineSpacing; }
    // The lines as drawn at the current width.
    QStringList displayedLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_color;
    Qt::Alignment m_alignment;
    int m_lineSpacing;
    int m_maxLines;
};

// One persona to pick on the Personas step.
class PersonaCard : public QAbstractButton {
    Q_OBJECT
public:
    PersonaCard(const QString& title, const QString& icon, const QColor& color, bool isSelected,
                std::function<void()> action, QWidget* parent = nullptr);
    QString title() const { return m_title; }
    QString icon() const { return m_icon; }
    QColor color() const { return m_color; }
    bool isSelectedCard() const { return m_selected; }
    void setSelectedCard(bool selected);
    void setColor(const QColor& color);
    // What is drawn: symbol and title colours, fill and border.
    QColor symbolColor() const;
    QColor titleColor() const;
    QColor fillColor() const;
    QColor borderColor() const;

    QSize sizeHint() const override { return {85, 68}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_title;
    QString m_icon;
    QColor m_color;
    bool m_selected;
};

// A small tinted badge of a preset.
class PresetMiniBadge : public QWidget {
    Q_OBJECT
public:
    PresetMiniBadge(const QString& title, const QString& icon, const QColor& color, QWidget* parent = nullptr);
    QString title() const { return m_title; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_title;
    QString m_icon;
    QColor m_color;
};

// A symbol beside a bold title and a description of at most two lines.
class MenuGuideRow : public QWidget {
    Q_OBJECT
public:
    MenuGuideRow(const QString& icon, const QColor& color, const QString& title, const QString& desc,
                 QWidget* parent = nullptr);
    QString title() const { return m_title; }
    SpacedText* description() const { return m_desc; }

private:
    QString m_title;
    SpacedText* m_desc;
};

// The Welcome step's logo on its tinted circle, scaled by logoScale.
class TourLogo : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double logoScale READ logoScale WRITE setLogoScale)
public:
    using Source = std::function<QPixmap(int side, qreal devicePixelRatio)>;
    // Where the "logo" image comes from (the application's resource by
    // default); a source returning a null pixmap means there is none.
    static void setSource(Source source);

    TourLogo(const AppTheme& theme, QWidget* parent = nullptr);
    ~TourLogo() override;
    bool showsFallbackSymbol() const { return m_logo.isNull(); }
    double logoScale() const { return m_scale; }
    void setLogoScale(double scale);
    bool isPulsing() const;
    // The pulse's scale t ms after the step came on screen: 1.0 to 1.15 and
    // back, an ease-in-out 1.2 s each way.
    static double pulseScaleAt(qint64 ms);

    QSize sizeHint() const override { return {70 * 115 / 100 + 2, 70 * 115 / 100 + 2}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    AppTheme m_theme;
    QPixmap m_logo;
    double m_scale = 1.0;
    double m_paintedScale = 1.0;
    kit::FrameClient* m_pulse = nullptr;
    qint64 m_pulseStartMs = 0;
};

// The navigation bar's buttons.
class NavButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { Back, Skip, Next };
    NavButton(Kind kind, const QString& text, QWidget* parent = nullptr);
    Kind kind() const { return m_kind; }
    void setColors(const QColor& accent, const QColor& secondaryAccent);
    QColor textColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    Kind m_kind;
    QColor m_accent;
    QColor m_secondary;
};

// The step views, one per step, for the theme given.
QWidget* makeTourStep(int step, const AppTheme& theme, OnboardingTourModel& model);

// How the card moves to a step's size and place: a spring of response 0.5 s
// with damping 0.75, a little past the target and back, or, after Back, with
// damping 1.0, straight to it. Sampled over CardSpringMs.
constexpr int CardSpringMs = 800;
QEasingCurve cardSpring(bool overshoots);

}  // namespace tour

class OnboardingTourView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double backdropOpacity READ backdropOpacity WRITE setBackdropOpacity)
public:
    // Sizes of the card's parts (design points).
    static constexpr int ShadowMargin = 48;

    OnboardingTourView(DashboardContext& context, TourPopoverStep* popoverStep, QWidget* host,
                       TourTimerFactory timers = {});
    ~OnboardingTourView() override;

    OnboardingTourModel& model() { return *m_model; }
    AppTheme theme() const { return m_theme; }

    double backdropOpacity() const { return m_backdrop; }
    void setBackdropOpacity(double opacity);
    // Where the card sits once its movement has settled, in this widget.
    QRect targetCardRect() const;
    // Where it is now.
    QRect cardRect() const;
    // The progress capsules' colours, left to right.
    QList<QColor> capsuleColors() const;
    QWidget* stepView() const { return m_stepView; }
    tour::NavButton* backButton() const { return m_back; }
    tour::NavButton* skipButton() const { return m_skip; }
    tour::NavButton* nextButton() const { return m_next; }
    // Ends every running transition at once (renders and tests).
    void settle();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyStep(int oldStep, int newStep, bool animated);
    void applyTheme();
    void refreshButtons();
    void placeCard(bool animated);
    void updateMask();
    void showStepView(int step, int direction);
    void layoutStepViews();

    AppTheme m_theme;
    OnboardingTourModel* m_model;
    double m_backdrop = 0.75;
    QVariantAnimation* m_backdropAnim = nullptr;
    QWidget* m_wrapper = nullptr;  // holds the card and paints its shadow
    QWidget* m_card = nullptr;
    QWidget* m_progress = nullptr;
    QWidget* m_contentArea = nullptr;
    QPointer<QWidget> m_stepView;
    QPointer<QWidget> m_leavingView;
    QVariantAnimation* m_cardAnim = nullptr;
    QVariantAnimation* m_slideAnim = nullptr;
    QVariantAnimation* m_insertAnim = nullptr;
    tour::NavButton* m_back = nullptr;
    tour::NavButton* m_skip = nullptr;
    tour::NavButton* m_next = nullptr;
    QRect m_cardRect;
    bool m_backPressed = false;  // the step change under way comes from Back
};

}  // namespace vigil
