#pragma once
// One tab button of the popover's app tray: shows whether its tab is selected,
// selects it, and carries a pulsing ring while the onboarding tour's popover
// step points at it.
#include <QAbstractButton>
#include <QColor>
#include <QString>

class QVariantAnimation;

namespace vigil {

// The popover's selected tab, shared by the popover, its tray and its buttons.
class TabSelection : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    int value() const { return m_value; }
    void setValue(int value) {
        if (m_value == value) return;
        m_value = value;
        emit changed(value);
    }
signals:
    void changed(int value);

private:
    int m_value = 0;
};

class TabBarButton : public QAbstractButton {
    Q_OBJECT
public:
    // The tour's step that presents the popover.
    static constexpr int PopoverTourStep = 5;
    // Room around the 32 x 32 face for the ring when it grows past it.
    static constexpr int RingRoom = 2;

    TabBarButton(const QString& icon, int index, TabSelection* selectedTab, const QColor& color,
                 QWidget* parent = nullptr);

    QString iconName() const { return m_icon; }
    int index() const { return m_index; }
    QColor color() const { return m_color; }
    bool isSelectedTab() const;
    bool isHighlightedInTour() const;
    bool pulsate() const { return m_pulsate; }
    // Scale of the tour ring: swings between 0.95 and 1.08 while highlighted.
    double ringScale() const;
    // Whether the ring's animation is ticking: only while the ring is drawn.
    bool isPulseAnimating() const;

    static bool highlightedInTour(bool showOnboardingTour, int onboardingTourStep, int selectedTab, int index);

    QSize sizeHint() const override { return {32 + 2 * RingRoom, 32 + 2 * RingRoom}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void startPulse();
    void stopPulse();
    void syncPulseAnimation();
    void onStepChanged(int step);
    void onSelectedTabChanged(int tab);

    QString m_icon;
    int m_index;
    TabSelection* m_selectedTab;
    QColor m_color;
    bool m_pulsate = false;
    QVariantAnimation* m_pulse = nullptr;
};

}  // namespace vigil
