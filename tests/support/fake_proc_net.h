/*
 * Builds a throwaway tree shaped like /proc inside a QTemporaryDir, so socket-table code can be
 * pointed at root() instead of the real /proc. Tests write the socket tables with tcp() and
 * tcp6(), name processes with process(), and tie a pid's descriptor to a socket inode with
 * holds(); release() removes that descriptor link. The tree goes away with the temporary directory
 * when the object is destroyed.
 */
#pragma once
// A fixture /proc tree for the TCP socket table: net/tcp and net/tcp6 lines,
// process names and file-descriptor links to socket inodes.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

namespace vigil::test {

class FakeProcNet {
public:
    QString root() const { return m_dir.path(); }

    // A line of /proc/net/tcp or tcp6 (addresses and ports in the kernel's hex).
    static QByteArray line(int sl, const char* local, const char* remote, const char* state,
                           unsigned long long inode) {
        // Every column after the state is fixed (zeroed queues and timers, uid 1000, timeout 0),
        // so only sl, the addresses, the state and the inode vary.
        return QByteArray("  ") + QByteArray::number(sl) + ": " + local + " " + remote + " " + state +
               " 00000000:00000000 00:00000000 00000000  1000        0 " + QByteArray::number(inode) +
               " 1 0000000000000000 20 4 30 10 -1\n";
    }

    void process(int pid, const QByteArray& comm) { write(QStringLiteral("/%1/comm").arg(pid), comm + "\n"); }
    bool holds(int pid, int fd, unsigned long long inode) {
        QDir().mkpath(root() + QStringLiteral("/%1/fd").arg(pid));
        const QString link = root() + QStringLiteral("/%1/fd/%2").arg(pid).arg(fd);
        // The old link is removed first because symlink fails when the path already exists.
        QFile::remove(link);
        // The target text mimics the kernel's form: inode 4242 gives socket:[4242]. Returns false
        // when the link cannot be made.
        return ::symlink(QByteArray("socket:[" + QByteArray::number(inode) + "]").constData(),
                         QFile::encodeName(link).constData()) == 0;
    }
    void release(int pid, int fd) { QFile::remove(root() + QStringLiteral("/%1/fd/%2").arg(pid).arg(fd)); }
    // Each call replaces the whole file, with the column header line first.
    void tcp(const QByteArray& lines) { write(QStringLiteral("/net/tcp"), header() + lines); }
    void tcp6(const QByteArray& lines) { write(QStringLiteral("/net/tcp6"), header() + lines); }

private:
    static QByteArray header() {
        return "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    }
    void write(const QString& relative, const QByteArray& text) {
        const QString path = root() + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // An open failure is skipped silently.
        if (f.open(QIODevice::WriteOnly)) f.write(text);
    }
    QTemporaryDir m_dir;
};

}  // namespace vigil::test
