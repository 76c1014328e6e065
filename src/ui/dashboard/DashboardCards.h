#pragma once
// The small cards the dashboard pages are built from: a round gauge tile, a
// line of a sensor list, two figure tiles and the box of tips at the foot of
// every monitoring page. They use fixed system colours (not the theme); only
// the colour handed to MemoryCard and NetworkCard comes from the caller.
//
// A page builds its cards once and updates their texts in place when a figure
// changes, so a sample redraws only what changed.
//
// Label colours (primary and secondary) follow the colour scheme of the
// window the card sits in, re-read when the card is shown and when the
// window's palette changes.
#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace vigil {

namespace kit {
class Text;
class SymbolView;
}

// A 70 x 70 round tile: a blue circle outline (no progress arc) around a
// caption title over a bold value.
class SensorCircle : public QWidget {
    Q_OBJECT
public:
    SensorCircle(const QString& title, const QString& value, QWidget* parent = nullptr);
    QString title() const;
    QString value() const;
    void setTitle(const QString& title);
    void setValue(const QString& value);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void applyScheme();
    kit::Text* m_title;
    kit::Text* m_value;
};

// A bold blue caption over a row of subtitle and right-aligned value, then a
// thin divider.
class SensorRow : public QWidget {
    Q_OBJECT
public:
    SensorRow(const QString& title, const QString& subtitle, const QString& value, QWidget* parent = nullptr);
    QString title() const;
    QString subtitle() const;
    QString value() const;
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void setValue(const QString& value);

protected:
    void showEvent(QShowEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void applyScheme();
    kit::Text* m_title;
    kit::Text* m_subtitle;
    kit::Text* m_value;
};

// A full-width tile: caption title over a headline value in the given colour.
class MemoryCard : public QWidget {
    Q_OBJECT
public:
    MemoryCard(const QString& title, const QString& value, const QColor& color, QWidget* parent = nullptr);
    QString title() const;
    QString value() const;
    QColor color() const;
    void setTitle(const QString& title);
    void setValue(const QString& value);
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void applyScheme();
    kit::Text* m_title;
    kit::Text* m_value;
};

// A full-width tile: a tinted symbol beside a caption title over a headline value.
class NetworkCard : public QWidget {
    Q_OBJECT
public:
    NetworkCard(const QString& title, const QString& value, const QString& icon, const QColor& color,
                QWidget* parent = nullptr);
    QString title() const;
    QString value() const;
    QString icon() const { return m_icon; }
    QColor color() const { return m_color; }
    void setTitle(const QString& title);
    void setValue(const QString& value);
    void setIcon(const QString& icon);
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void applyScheme();
    kit::Text* m_title;
    kit::Text* m_value;
    kit::SymbolView* m_symbol;
    QString m_icon;
    QColor m_color;
};

// The tips box: a yellow light bulb and a bold title, then one blue bullet
// and a wrapped tip per line (never cut off), in a bordered rounded box.
class ActionTipsView : public QWidget {
    Q_OBJECT
public:
    ActionTipsView(const QString& title, const QStringList& tips, QWidget* parent = nullptr);
    QString title() const;
    QStringList tips() const { return m_tips; }
    // The label of each tip, in order.
    QList<kit::Text*> tipLabels() const { return m_tipLabels; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void applyScheme();
    kit::Text* m_title;
    QStringList m_tips;
    QList<kit::Text*> m_tipLabels;
};

}  // namespace vigil
