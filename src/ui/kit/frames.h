#pragma once
// Animation frames. One shared frame timer drives every running animation,
// and only while some animated widget is on screen: a widget that is hidden,
// in a minimised, closed or fully covered window asks for no frames, and
// catches up when it shows again (the animations compute their look from
// the driver's clock, not from the number of frames they got).
//
// An animated widget paints opaquely over a cached image of what lies beneath
// it (OpaqueLayer), so a frame repaints that widget alone instead of every
// translucent widget under it.
#include <QEvent>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class QWindow;

namespace vigil::kit {

class FrameClient;

class FrameDriver : public QObject {
    Q_OBJECT
public:
    // 25 frames a second: smooth for the swells, rings and spinners here.
    static constexpr int kFrameMs = 40;

    static FrameDriver& shared();

    // Milliseconds on the animation clock (monotonic).
    qint64 now() const;
    // Replaces the clock (tests drive time by hand); an empty function
    // restores the steady clock.
    void setClock(std::function<qint64()> clock);

    // Runs one frame now: every active client is called.
    void tick();
    // The timer runs while at least one client is active.
    bool isRunning() const { return m_timer.isActive(); }
    int activeClients() const;
    // Frames run so far.
    qint64 frames() const { return m_frames; }

private:
    FrameDriver();
    friend class FrameClient;
    void attach(FrameClient* client);
    void detach(FrameClient* client);
    void reconsider();

    QTimer m_timer;
    QList<FrameClient*> m_clients;
    std::function<qint64()> m_clock;
    qint64 m_frames = 0;
};

// A widget's subscription to the frame driver. While the widget wants frames
// (setWanted) and is on screen, onFrame runs every `every` driver frames with
// the driver's clock in ms.
class FrameClient : public QObject {
    Q_OBJECT
public:
    FrameClient(QWidget* widget, std::function<void(qint64 nowMs)> onFrame, int every = 1);
    ~FrameClient() override;

    void setWanted(bool wanted);
    bool isWanted() const { return m_wanted; }
    // Wanted and on screen: the driver calls it.
    bool isActive() const { return m_active; }
    // Whether the widget can be seen: shown, in a window that is shown, not
    // minimised and exposed.
    static bool isOnScreen(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class FrameDriver;
    void reconsider();
    void hookWindow();
    void frame(qint64 frameNumber, qint64 nowMs);

    QPointer<QWidget> m_widget;
    std::function<void(qint64)> m_onFrame;
    int m_every;
    bool m_wanted = false;
    bool m_active = false;
    QPointer<QWidget> m_window;
    QPointer<QWindow> m_windowHandle;
};

// A widget drawn opaquely over a cached image of what lies beneath it, so
// that repainting it (an animation frame) repaints nothing else. The image is
// taken from the window with this widget left out, and taken again when this
// widget or an ancestor moves or resizes, when it is shown, when the palette
// or style changes, when invalidateBackdrop() is called, and when something
// else repaints the area (a paint this widget did not ask for through
// updateLayer()). Until the image is taken the widget is translucent.
class OpaqueLayer : public QWidget {
    Q_OBJECT
public:
    explicit OpaqueLayer(QWidget* parent = nullptr);

    // Off: a plain translucent widget (for one that never animates).
    void setBackdropCaching(bool on);
    bool cachesBackdrop() const { return m_caching; }
    // Whether a current image of what lies beneath is held.
    bool hasBackdrop() const { return m_valid; }
    // What lies beneath has changed: take the image again.
    void invalidateBackdrop();
    // How many images have been taken.
    int backdropGrabs() const { return m_grabs; }

protected:
    // Repaints this widget for a change of its own (an animation frame).
    void updateLayer();
    // Draws the content over the backdrop (or over the parent's painting
    // while no backdrop is held).
    virtual void paintLayer(QPainter& painter) = 0;

    void paintEvent(QPaintEvent* event) final;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Filters the events of every ancestor up to the window (again, after a
    // change of parent), and stops doing so.
    void watchAncestors();
    void unwatchAncestors();
    // Shown or given a new parent (this widget or an ancestor): watches the
    // ancestors it now has and takes the image again.
    void rewatchAncestors();
    // What an event on this widget or an ancestor means for the image: a new
    // parent rewatches, a move, resize, palette or style change retakes it.
    void followChange(QEvent::Type type);
    // Forgets the image; the widget is translucent until the next one.
    void dropBackdrop();
    void scheduleGrab();
    void grabBackdrop();
    void setOpaque(bool opaque);

    bool m_caching = true;
    bool m_valid = false;
    bool m_grabbing = false;
    bool m_grabScheduled = false;
    bool m_selfUpdate = false;
    int m_grabs = 0;
    QPixmap m_backdrop;
    QList<QPointer<QWidget>> m_watched;
};

}  // namespace vigil::kit
