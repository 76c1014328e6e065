#pragma once
// Renders widgets to PNG files for looking at: into $VIGIL_SNAPSHOT_DIR, or a
// "snapshots" folder in the working directory (the build folder under ctest).
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include "ui/kit/colors.h"

namespace vigil::test {

inline QString snapshotDir() {
    QString dir = qEnvironmentVariable("VIGIL_SNAPSHOT_DIR");
    if (dir.isEmpty()) dir = QDir::current().filePath(QStringLiteral("snapshots"));
    QDir().mkpath(dir);
    return dir;
}

// Lays the widget out at its size (or the given one), paints it over a
// background and saves it at twice the resolution. Returns the file path.
inline QString saveSnapshot(QWidget* w, const QString& name, QSize size = {},
                            QColor background = kit::materialFill(kit::Material::Popover, kit::ColorScheme::Dark)) {
    if (size.isValid()) w->resize(size);
    else w->adjustSize();
    w->setAttribute(Qt::WA_DontShowOnScreen);
    w->show();
    const qreal dpr = 2.0;
    QPixmap pm(w->size() * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(QColor(background.red(), background.green(), background.blue()));
    {
        QPainter p(&pm);
        w->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    const QString path = QDir(snapshotDir()).filePath(name + QStringLiteral(".png"));
    pm.save(path);
    return path;
}

}  // namespace vigil::test
