/*
 * Writes the processor-load history as a CSV file into a per-user folder under the temporary
 * folder. write takes the file name and the row stamps from the shared clock, read separately. It
 * prepares the folder with exportFolder and writes through QSaveFile, so a partly written file
 * never takes the target name.
 */
#include "services/HistoryExport.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/console_line.h"
#include "core/double_text.h"

namespace vigil {

QString HistoryExport::fileName(const QDateTime& at) {
    // Milliseconds become fractional seconds, so 1500 ms gives "1.5".
    const double seconds = static_cast<double>(at.toMSecsSinceEpoch()) / 1000.0;
    return QStringLiteral("Vigilometer_History_") + shortestDoubleText(seconds) + QStringLiteral(".csv");
}

QString HistoryExport::csvText(const QList<double>& history, const QDateTime& now) {
    QString text = kHeader + QLatin1Char('\n');
    const qsizetype n = history.size();
    const QDateTime utcNow = now.toUTC();
    for (qsizetype i = 0; i < n; ++i) {
        // With n = 3, the rows are stamped now−3 s, now−2 s and now−1 s, so the newest row lies
        // one second before now.
        const QDateTime stamp = utcNow.addSecs(static_cast<qint64>(i - n));
        text += stamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000,") +
                shortestDoubleText(history[i]) + QLatin1Char('\n');
    }
    return text;
}

std::optional<QString> HistoryExport::exportFolder(QString* error) {
    // The user id in the name gives each user their own folder.
    const QString folder = QDir::tempPath() + QStringLiteral("/vigilometer-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(folder);
    // An existing entry (EEXIST) is accepted here, and the checks below decide whether it can be
    // used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    struct stat st {};
    // lstat rather than stat means a link at this name fails the folder test instead of being
    // followed.
    if (::lstat(native.constData(), &st) != 0) {
        if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        if (error) *error = QStringLiteral("%1 is not a private folder of this user").arg(folder);
        return std::nullopt;
    }
    // An existing folder with looser permissions is tightened; chmod runs only when the mode
    // differs from 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    return folder;
}

std::optional<QString> HistoryExport::write(const QList<double>& history) {
    const QString name = fileName(Clock::shared().now());
    QString why;
    const auto folder = exportFolder(&why);
    if (!folder) {
        consoleLine(QStringLiteral("Failed to write CSV: ") + why);
        return std::nullopt;
    }
    const QString path = *folder + QLatin1Char('/') + name;
    const QString text = csvText(history, Clock::shared().now());

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        consoleLine(QStringLiteral("Failed to write CSV: ") + file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = text.toUtf8();
    // A short write or a failed commit discards the temporary file, leaving any earlier file at
    // that path untouched.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        consoleLine(QStringLiteral("Failed to write CSV: ") + file.errorString());
        file.cancelWriting();
        return std::nullopt;
    }
    return path;
}

}  // namespace vigil
