#pragma once
// Controls: plain and filled buttons, a toggle switch, a segmented picker,
// a linear progress bar and an indeterminate spinner.
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QStringList>
#include <QWidget>

#include "ui/kit/frames.h"

namespace vigil::kit {

// A borderless button whose label is a symbol and/or a text, drawn as they
// are (no bezel). Pressed, it dims. Help text via setHelp().
class PlainButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlainButton(QWidget* parent = nullptr);

    void setSymbol(const QString& name, int pointSize, const QColor& color);
    QString symbolName() const { return m_symbol; }
    QColor symbolColor() const { return m_symbolColor; }
    int symbolPointSize() const { return m_symbolSize; }

    void setLabelText(const QString& text, const QFont& font, const QColor& color);
    QString labelText() const { return m_text; }
    QColor labelColor() const { return m_textColor; }

    // Space between the symbol and the text.
    void setContentSpacing(int spacing);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_symbolSize = 12;
    QColor m_symbolColor;
    QString m_text;
    QFont m_font;
    QColor m_textColor;
    int m_spacing = 4;
};

// A button drawn as a filled rounded shape: Prominent is the default
// (accent-filled) style, Bordered a quiet translucent one.
class FilledButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { Prominent, Bordered };
    explicit FilledButton(const QString& text = QString(), Style style = Style::Prominent, QWidget* parent = nullptr);

    void setTint(const QColor& tint);
    QColor tint() const { return m_tint; }
    void setSymbol(const QString& name);
    void setLabelFont(const QFont& font);
    void setTextColor(const QColor& color);
    void setCornerRadius(double radius);
    // Space around the label (10 left and right, 4 top and bottom by default)
    // and between the symbol and the text (4 by default).
    void setPadding(QMargins padding);
    QMargins padding() const { return m_padding; }
    void setContentSpacing(int spacing);
    Style buttonStyle() const { return m_style; }
    QString symbolName() const { return m_symbol; }
    QColor textColor() const { return m_textColor; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style m_style;
    QColor m_tint;
    QColor m_textColor;
    QString m_symbol;
    QFont m_font;
    double m_radius = 6;
    QMargins m_padding{10, 4, 10, 4};
    int m_spacing = 4;
};

// An on/off switch (checkable).
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    void setTint(const QColor& tint);
    QColor tint() const { return m_tint; }
    QSize sizeHint() const override { return QSize(32, 18); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_tint;
};

// A row of mutually exclusive segments.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedPicker(const QStringList& options = {}, QWidget* parent = nullptr);

    void setOptions(const QStringList& options);
    QStringList options() const { return m_options; }
    int currentIndex() const { return m_current; }
    QString currentText() const { return m_options.value(m_current); }
    // Selects a segment; emits currentIndexChanged when it changes.
    void setCurrentIndex(int index);
    void setTint(const QColor& tint);
    // The rectangle of one segment (for clicks and tests).
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;

signals:
    void currentIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QStringList m_options;
    int m_current = 0;
    QColor m_tint;
};

// A horizontal bar filled to value / total.
class LinearProgress : public QWidget {
    Q_OBJECT
public:
    explicit LinearProgress(QWidget* parent = nullptr);
    // The filled share, clamped to 0..1 (a value that is not finite counts as 0).
    void setValue(double value, double total = 1.0);
    double fraction() const { return m_fraction; }
    void setTint(const QColor& tint);
    QColor tint() const { return m_tint; }
    // Draws the bar thicker (or thinner) about its centre without changing the
    // space it takes.
    void setVisualScaleY(double scale);
    double visualScaleY() const { return m_scaleY; }

    QSize sizeHint() const override { return QSize(100, 6); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0;
    QColor m_tint;
    double m_scaleY = 1.0;
};

// An indeterminate progress indicator (a turning ring of spokes, one step
// every 80 ms on the frame driver's clock). It animates only while on screen
// and paints opaquely over an image of what lies beneath it.
class Spinner : public OpaqueLayer {
    Q_OBJECT
public:
    static constexpr int kStepMs = 80;
    explicit Spinner(QWidget* parent = nullptr);
    // Scales the drawn indicator about its centre (the nominal size is 32).
    void setScale(double scale);
    double scale() const { return m_scale; }
    void setColor(const QColor& color);
    bool isAnimating() const { return m_frames->isActive(); }
    // The leading spoke (0-11) at a time on the frame driver's clock.
    static int stepAt(qint64 nowMs) { return int((nowMs / kStepMs) % 12); }

    QSize sizeHint() const override { return QSize(32, 32); }

protected:
    void paintLayer(QPainter& painter) override;

private:
    FrameClient* m_frames;
    int m_step = 0;
    double m_scale = 1.0;
    QColor m_color;
};

}  // namespace vigil::kit
