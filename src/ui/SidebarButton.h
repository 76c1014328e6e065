#pragma once
// One row of the dashboard sidebar: an icon, the page title and, for titles
// with "AI" in them, a sparkle badge. The selected row has a tinted rounded
// background and a thin accent border; while the onboarding tour is at its
// sidebar step the border thickens and pulses.
#include <QAbstractButton>
#include <QString>

class QSequentialAnimationGroup;
class QVariantAnimation;

namespace vigil {

class ThemeManager;

struct SidebarItem {
    QString icon;
    QString title;
};

class SidebarButton : public QAbstractButton {
    Q_OBJECT
public:
    // The tour step at which the selected row pulses.
    static constexpr int PulseStep = 4;
    // One swing of the pulse, in milliseconds (the border goes 0.97 -> 1.03
    // in one swing and back in the next).
    static constexpr int PulseSwingMs = 800;
    static constexpr double PulseSmallScale = 0.97;
    static constexpr double PulseLargeScale = 1.03;

    SidebarButton(const SidebarItem& item, ThemeManager* themeManager, QWidget* parent = nullptr);

    const SidebarItem& item() const { return m_item; }
    // How long the selection's background takes to fade in or out after a press.
    static constexpr int SelectionFadeMs = 280;

    bool isSelectedRow() const { return m_selected; }
    // animated: the background fades in (or out) as after a press; otherwise
    // it shows (or goes) at once.
    void setSelectedRow(bool selected, bool animated = false);
    // The opacity the selection's background and border are drawn with now.
    double selectionOpacity() const { return m_selectionOpacity; }
    // The sparkle badge: the title contains "AI" (case-sensitive).
    bool hasSparkle() const { return m_item.title.contains(QLatin1String("AI")); }

    // The tour pulse: the persisted tour shows and is at its sidebar step.
    static bool tourPulseHolds();
    bool pulsate() const { return m_pulsate; }
    // Whether the swing animation runs (only while the pulse holds on the
    // selected row).
    bool isPulseAnimating() const;
    // The border as drawn now: width, opacity and scale about its centre.
    double borderWidth() const;
    double borderOpacity() const;
    double borderScale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void onSettingChanged(const QString& key);
    void startPulse();
    void stopPulse();
    void syncAnimation();

    SidebarItem m_item;
    ThemeManager* m_themeManager;
    bool m_selected = false;
    bool m_pulsate = false;
    bool m_appeared = false;
    int m_lastStep = 0;
    double m_animatedScale = PulseSmallScale;
    QSequentialAnimationGroup* m_pulse = nullptr;
    double m_selectionOpacity = 0;
    QVariantAnimation* m_selectionFade = nullptr;
};

}  // namespace vigil
