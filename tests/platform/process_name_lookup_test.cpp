/*
 * Tests ProcProcessNameLookup on a temporary process table and on the real /proc. A pid matches
 * when a requested name equals its comm text exactly, or equals the base name of the first
 * NUL-separated cmdline argument. Later arguments never match. pidsNamed gives ok with the
 * matching pids, or ok false with an error and no pids when the root cannot be read.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/process_name_lookup.h"

using vigil::ProcProcessNameLookup;

namespace {

// A fixture process table: one folder per pid with comm and cmdline files.
struct FakeProc {
    QTemporaryDir dir;
    // comm gets a trailing newline, as the kernel writes it. cmdline is written raw so its NULs
    // survive, which is why every QByteArray below is given an explicit length.
    void add(const QString& pid, const QByteArray& comm, const QByteArray& cmdline) {
        const QString base = dir.path() + QLatin1Char('/') + pid;
        QDir().mkpath(base);
        QFile c(base + QStringLiteral("/comm"));
        c.open(QIODevice::WriteOnly);
        c.write(comm + '\n');
        QFile a(base + QStringLiteral("/cmdline"));
        a.open(QIODevice::WriteOnly);
        a.write(cmdline);
    }
};

TEST(ProcessNameLookup, MatchesCommandNameOrFirstArgumentBaseNameExactly) {
    FakeProc proc;
    // The length 28 counts both embedded NULs; a C string would stop at the first one.
    proc.add("500", "ollama", QByteArray("/usr/local/bin/ollama\0serve\0", 28));
    // comm is cut to 15 characters; the first argument carries the full name.
    proc.add("612", "ollama_llama_se", QByteArray("/opt/ollama/lib/ollama_llama_server\0--model\0x\0", 46));
    proc.add("77", "make", QByteArray("make\0-j8\0", 9));
    proc.add("90", "cmake-gui", QByteArray("/usr/bin/cmake-gui\0", 19));
    proc.add("91", "clang++", QByteArray("/usr/bin/clang++\0-c\0", 20));
    proc.add("2", "kthreadd", QByteArray());                          // kernel thread: no arguments
    proc.add("700", "python3", QByteArray("python3\0/srv/ollama\0", 20));  // a later argument does not count
    // self and sys are non-numeric folders that the lookup must not report as processes.
    QDir().mkpath(proc.dir.path() + QStringLiteral("/self"));
    QDir().mkpath(proc.dir.path() + QStringLiteral("/sys"));

    ProcProcessNameLookup lookup(proc.dir.path());
    struct Case {
        QStringList names;
        QList<qint32> pids;
    };
    // Matching is exact, not by prefix: cmake does not match cmake-gui and clang does not match
    // clang++. Pid 612 is found by either its cut comm or its full first-argument base name.
    const std::vector<Case> cases = {
        {{"ollama"}, {500}},
        {{"ollama_llama_server"}, {612}},
        {{"ollama_llama_se"}, {612}},
        {{"xcodebuild", "swiftc", "clang", "swift-frontend", "make", "cmake"}, {77}},
        {{"clang"}, {}},
        {{"kthreadd"}, {2}},
        {{"serve"}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        const auto r = lookup.pidsNamed(c.names);
        EXPECT_TRUE(r.ok) << c.names.join(',').toStdString();
        EXPECT_EQ(r.pids, c.pids) << c.names.join(',').toStdString();
    }
}

TEST(ProcessNameLookup, UnreadableTableReportsAnError) {
    ProcProcessNameLookup lookup(QStringLiteral("/nonexistent-proc-root"));
    const auto r = lookup.pidsNamed({QStringLiteral("ollama")});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_TRUE(r.pids.isEmpty());
}

TEST(ProcessNameLookup, FindsThisTestProcessInTheRealTable) {
    QFile comm(QStringLiteral("/proc/self/comm"));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    // trimmed drops comm's trailing newline, so the name is the same text the lookup compares.
    const QString ownName = QString::fromUtf8(comm.readAll().trimmed());
    ProcProcessNameLookup lookup;
    const auto r = lookup.pidsNamed({ownName});
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.pids.contains(static_cast<qint32>(::getpid())));
}

}  // namespace
