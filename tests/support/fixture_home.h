#pragma once
// Builds small file trees under the test process's temporary folder: fixture
// homes with caches, version-manager installs and symbolic links. Every path
// a helper takes is relative to the tree's root; nothing outside it is touched.
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QUuid>

#include "support/test_env.h"

namespace vigil::test {

class FixtureTree {
public:
    // A new, empty folder below the temporary home.
    explicit FixtureTree(const QString& label = QStringLiteral("tree"))
        : m_root(temporaryHome() + QStringLiteral("/fixtures/") + label + QLatin1Char('-') +
                 QUuid::createUuid().toString(QUuid::Id128).left(8)) {
        QDir().mkpath(m_root);
    }

    const QString& root() const { return m_root; }
    QString path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }

    void mkdir(const QString& relative) const { QDir().mkpath(path(relative)); }

    // A file of `bytes` bytes; its folders are made as needed.
    void file(const QString& relative, qint64 bytes) const {
        const QString full = path(relative);
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile f(full);
        if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(bytes, 'x'));
    }

    // A symbolic link at `relative` whose target text is `target` (absolute or relative).
    void link(const QString& relative, const QString& target) const {
        const QString full = path(relative);
        QDir().mkpath(QFileInfo(full).absolutePath());
        ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(full).constData());
    }

    // Sets the modification time of the item itself (links not followed).
    void setModified(const QString& relative, const QDateTime& when) const {
        timespec times[2];
        const qint64 ms = when.toMSecsSinceEpoch();
        times[0].tv_sec = times[1].tv_sec = ms / 1000;
        times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1000000;
        ::utimensat(AT_FDCWD, QFile::encodeName(path(relative)).constData(), times, AT_SYMLINK_NOFOLLOW);
    }

    bool exists(const QString& relative) const {
        struct stat st {};
        return ::lstat(QFile::encodeName(path(relative)).constData(), &st) == 0;
    }
    bool isLink(const QString& relative) const {
        struct stat st {};
        return ::lstat(QFile::encodeName(path(relative)).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    // Size a link itself occupies as lstat reports it.
    qint64 linkSize(const QString& relative) const {
        struct stat st {};
        return ::lstat(QFile::encodeName(path(relative)).constData(), &st) == 0 ? st.st_size : -1;
    }
    int childCount(const QString& relative) const {
        return static_cast<int>(QDir(path(relative))
                                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                                    .size());
    }

private:
    QString m_root;
};

}  // namespace vigil::test
