#pragma once
// Fixed data for the screens: a telemetry provider that samples nothing (its
// properties are set by the test) and a process monitor on a scripted table.
#include <QIcon>
#include <QPalette>
#include <QWidget>
#include <QPixmap>
#include <QTemporaryDir>
#include <memory>

#include "platform/system_readers.h"
#include "services/ProcessMonitor.h"
#include "services/SystemStatsProvider.h"

namespace vigil::test {

// A black window off screen, for reading back the colours a widget draws.
struct BlackWindow {
    QWidget window;
    explicit BlackWindow(QSize size) {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.setAutoFillBackground(true);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, Qt::black);
        window.setPalette(pal);
        window.resize(size);
    }
    QColor at(int x, int y) const { return const_cast<QWidget&>(window).grab().toImage().pixelColor(x, y); }
};

struct StatsRig {
    QTemporaryDir root;  // an empty machine: readers find nothing
    std::unique_ptr<SystemStatsProvider> stats;
    StatsRig() { stats = std::make_unique<SystemStatsProvider>(SystemReaders::linuxDefaults(root.path()), false); }
};

struct ProcessLine {
    qint32 pid;
    double cpu;
    QString path;
};

struct MonitorRig {
    QByteArray table = "  PID  %CPU COMM\n";
    QSet<qint32> alive;
    QSet<QString> withIcon;
    QList<qint32> stopped, continued;
    std::unique_ptr<ProcessMonitor> monitor;

    MonitorRig() {
        ProcessMonitor::Environment env;
        env.readTable = [this] {
            ProcessTableRead r;
            r.ok = true;
            r.text = table;
            return r;
        };
        env.processExists = [this](qint32 pid) { return alive.contains(pid); };
        env.fileExists = [this](const QString& p) { return withIcon.contains(p); };
        env.iconForFile = [this](const QString& p) {
            if (!withIcon.contains(p)) return QIcon();
            QPixmap pm(32, 32);
            pm.fill(QColor(255, 149, 0));
            return QIcon(pm);
        };
        env.systemCpuUsage = [] { return 10.0; };
        env.suspendProcess = [this](qint32 pid) { stopped << pid; };
        env.resumeProcess = [this](qint32 pid) { continued << pid; };
        env.launchDetached = [](const QString&, const QStringList&) { return true; };
        env.ownPid = 4242;
        monitor = std::make_unique<ProcessMonitor>(env, false);
    }

    // Publishes a new list (one monitor tick).
    void publish(const QList<ProcessLine>& lines) {
        QByteArray t = "  PID  %CPU COMM\n";
        for (const auto& l : lines) {
            t += QByteArray::number(l.pid) + ' ' + QByteArray::number(l.cpu, 'f', 1) + ' ' + l.path.toUtf8() + '\n';
            alive.insert(l.pid);
        }
        table = t;
        monitor->updateProcesses();
    }
};

}  // namespace vigil::test
