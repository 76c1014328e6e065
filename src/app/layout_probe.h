#pragma once
// Reports, four times a second, how the dashboard's visible page is laid out,
// so that a whole-application run can check what the window shows without
// reading pixels alone. One tab-separated line each time while a dashboard is
// on screen:
//   <seconds>  page=<title>  reach=<1|0>  bar=<x,y,w,h|->  input=<x,y|->
//   area=<name>:<height>:<content height>:<cap>:<rows shown>:<at end 1|0>:<x,y,w,h>   (one per capped list)
//   problems=<none|what is wrong, comma-separated>
// Coordinates are in the dashboard window's own coordinates: bar is the page
// area's scroll bar (when shown), input the centre of the page's first text
// field when it shows whole.
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace vigil {

class SettingsView;

class LayoutProbe : public QObject {
    Q_OBJECT
public:
    // Starts writing to logPath (appending). A path that cannot be opened
    // leaves the probe silent.
    explicit LayoutProbe(const QString& logPath, QObject* parent = nullptr);

    // The facts of the shell's current page, without the time (tab-separated).
    static QString describe(const SettingsView& shell);
    // What is wrong with it: the page cannot be scrolled to its end, or a
    // capped list is empty or shorter than what it holds (up to its cap).
    static QStringList problems(const SettingsView& shell);

    // Writes the line for the visible dashboard, if any.
    void writeLine();

private:
    QFile m_log;
    QElapsedTimer m_clock;
    QTimer m_tick;
};

}  // namespace vigil
