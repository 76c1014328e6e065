/*
 * Tests LocalAIService's workspace features against fakes: vector-database containers, orphaned
 * companions, listening ports, model cache files, compile auto-suspend, battery shield and one
 * whole cycle. A fake container engine is reached through $DOCKER_HOST. A fake command runner
 * records every program launch, and a fake process lookup answers process queries. A fake model
 * server stands in for the model API. WorkspaceTest gives each test a fresh service, a running
 * engine, an installed runner and a listener check; derived fixtures add a process lookup, a
 * battery probe or cache folders under the temporary home. Table tests run their cases in order on
 * one service, so each case starts from the state the previous one left.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSet>
#include <gtest/gtest.h>

#include "platform/model_cache_walk.h"
#include "services/LocalAIService.h"
#include "services/WorkspaceScanner.h"
#include "platform/model_server_client.h"
#include "support/fake_command_runner.h"
#include "support/fake_container_engine.h"
#include "support/fake_model_server.h"
#include "support/fake_process_lookup.h"
#include "support/test_env.h"

using vigil::LocalAIService;
using vigil::WorkspaceScanner;
using vigil::test::FakeCommandRunner;
using vigil::test::FakeContainerEngine;
using vigil::test::FakeProcessLookup;

namespace {

// Program paths the fake runner is matched against. Expectations compare launches with these exact
// strings, so the service must start the tools by these paths.
const QString kDocker = QStringLiteral("/usr/bin/docker");
const QString kKill = QStringLiteral("/usr/bin/kill");
const QString kLsof = QStringLiteral("/usr/bin/lsof");
const QString kColima = QStringLiteral("/usr/local/bin/colima");

// A service of its own for each test, without the polling timer.
class TestService : public LocalAIService {
public:
    // Adds nothing to LocalAIService. Tests build it on the stack, and more than one can exist at
    // once (see the fresh service in the port-refusal test).
    TestService() = default;
};

// Joins each row's name and status with a slash, e.g. "chroma-local/Running". One list comparison
// then checks names, statuses and order together.
QStringList namesOf(const QList<vigil::VectorDatabaseInfo>& dbs) {
    QStringList out;
    for (const auto& d : dbs) out << d.name + QLatin1Char('/') + d.status;
    return out;
}
// Keeps the service's row order, so expectations also check sorting: demo rows come in table
// order, real rows ascending.
QList<qint64> portsOf(const QList<vigil::LocalPortInfo>& ports) {
    QList<qint64> out;
    for (const auto& p : ports) out << p.port;
    return out;
}

// One row in lsof's listening-socket layout: command, pid, user, fd, type, device, size, protocol,
// address, state. lsofLine("node", 82918, "*:3000") gives "node 82918 dev 3u IPv4 0x1 0t0 TCP
// *:3000 (LISTEN)\n". Rows are concatenated into one lsof answer, and the address forms cover
// IPv4, wildcard and bracketed IPv6.
QString lsofLine(const char* cmd, int pid, const char* addr) {
    return QStringLiteral("%1 %2 dev 3u IPv4 0x1 0t0 TCP %3 (LISTEN)\n").arg(QString::fromUtf8(cmd)).arg(pid).arg(QString::fromUtf8(addr));
}

// The engine's reply listing these (ID, name) containers.
QByteArray containers(const std::vector<std::pair<const char*, const char*>>& list) {
    QByteArray json = "[";
    for (const auto& [id, name] : list) {
        // The buffer already holds "[", so a size above 1 means an element is present and needs a
        // comma before the next one.
        if (json.size() > 1) json += ',';
        // Each name gets a leading slash, the form the service has to strip to show "my-chroma".
        json += FakeContainerEngine::container(QString::fromUtf8(id), {QLatin1Char('/') + QString::fromUtf8(name)});
    }
    return json + "]";
}

// A fake container engine that $DOCKER_HOST names while the object lives.
class EngineOnSocket {
public:
    // Saves the previous value before overwriting it, so the destructor can put back what the test
    // main set. started records whether the fake engine came up; the fixtures assert it before any
    // scan.
    EngineOnSocket() : m_saved(qgetenv("DOCKER_HOST")) {
        started = engine.start();
        qputenv("DOCKER_HOST", engine.dockerHost());
    }
    // Restoring matters for the WorkspaceCycle tests, which rely on the test main's value naming a
    // socket that does not exist.
    ~EngineOnSocket() { qputenv("DOCKER_HOST", m_saved); }
    // $DOCKER_HOST names a socket nobody made.
    void unplug() { qputenv("DOCKER_HOST", engine.dockerHost() + ".none"); }
    // Points $DOCKER_HOST back at the live engine after unplug(); the engine itself kept running.
    void plugIn() { qputenv("DOCKER_HOST", engine.dockerHost()); }
    FakeContainerEngine engine;
    bool started = false;

private:
    QByteArray m_saved;
};

// Runs one container scan to its end.
void scan(LocalAIService& service) {
    // The scan finishes asynchronously. waitUntil keeps the event loop turning until the
    // completion callback has run or the wait gives up.
    bool done = false;
    service.scanVectorDatabases([&] { done = true; });
    ASSERT_TRUE(vigil::test::waitUntil([&] { return done; }));
}

class WorkspaceTest : public ::testing::Test {
protected:
    // SetUp order: the engine must be up, then the fake runner is installed so no real program can
    // be launched by any later step.
    void SetUp() override {
        ASSERT_TRUE(on.started);
        fake = FakeCommandRunner::install();
        // No real process: the fresh look before a kill answers from this set.
        service.setListenerCheck([this](qint32 pid, qint64 port) { return listening.contains({pid, port}); });
    }
    // (pid, port) pairs the listener check reports as still listening. They match the pids and
    // ports used in the lsof rows below: postgres 8812 on 5432, node 82918 on 3000, ollama 90281
    // on 11434.
    QSet<QPair<qint32, qint64>> listening{{8812, 5432}, {82918, 3000}, {90281, 11434}};
    // Members are built in declaration order, so $DOCKER_HOST already names the engine when
    // service is constructed. Destruction runs in reverse, so the service goes before the
    // environment is restored.
    EngineOnSocket on;
    std::shared_ptr<FakeCommandRunner> fake;
    TestService service;
};

// ---------------------------------------------------------------- containers

TEST_F(WorkspaceTest, ContainerScanFallsBackToSamplesWhateverTheDemoFlag) {
    // engineMissing unplugs the socket; listed is the engine's container JSON; expected is the
    // resulting name/status list.
    struct Case {
        const char* label;
        bool demo;
        bool engineMissing;
        QByteArray listed;
        QStringList expected;
        bool notifies;  // the cases run in order on one service: an unchanged list tells nobody
    };
    // The two sample rows, shown whenever no real vector database is found, in demo mode or not.
    const QStringList samples{"chroma-local/Running", "qdrant-local/Running"};
    const std::vector<Case> cases = {
        {"no engine, demo off", false, true, "[]", samples, true},
        {"no engine, demo on", true, true, "[]", samples, false},
        {"engine lists nothing", false, false, "[]", samples, false},
        {"no vector database", false, false, containers({{"0a", "postgres"}}), samples, false},
        {"real containers, demo on", true, false, containers({{"0a", "my-chroma"}, {"1b", "qdrant"}}),
         {"my-chroma/Running", "qdrant/Running"}, true},
        {"real containers, demo off", false, false, containers({{"2c", "weaviate"}}), {"weaviate/Running"}, true},
    };
    // Traced in order: case 1 fills an empty list with samples (one signal). Cases 2 to 4 produce
    // the same samples (no signal). Case 5 replaces them with real rows (signal). Case 6 changes
    // them again (signal). The postgres container is not taken as a vector database.
    for (const Case& c : cases) {
        auto f = FakeCommandRunner::install();
        // The docker tool is primed with a usable listing. The zero call count below then proves
        // that the scan reads only the engine socket, even when the tool would have answered.
        f->respond(kDocker, "0a|my-chroma|x\n");
        if (c.engineMissing) on.unplug();
        else on.plugIn();
        on.engine.setContainersJson(c.listed);
        service.setDemoMode(c.demo);
        // A fresh spy per case, so the count covers only this case's scan.
        QSignalSpy spy(&service, &LocalAIService::activeVectorDBsChanged);
        scan(service);
        EXPECT_EQ(f->callCount(), 0) << c.label << ": the container tool is never started";
        EXPECT_EQ(namesOf(service.activeVectorDBs()), c.expected) << c.label;
        EXPECT_EQ(spy.count(), c.notifies ? 1 : 0) << c.label;
    }
}

// The stop goes through the docker tool ("stop 0a", exactly one launch). The rescan afterwards
// goes through the engine: one more request, and a list that now matches the engine's new answer.
TEST_F(WorkspaceTest, StoppingARealContainerRunsDockerStopThenRescans) {
    service.setDemoMode(false);
    on.engine.setContainersJson(containers({{"0a", "my-chroma"}, {"1b", "qdrant"}}));
    scan(service);
    // After the stop the engine lists only the qdrant container.
    on.engine.setContainersJson(containers({{"1b", "qdrant"}}));
    const int asked = on.engine.requestCount();
    bool done = false;
    service.stopVectorDatabase(QStringLiteral("0a"), [&] { done = true; });
    ASSERT_TRUE(vigil::test::waitUntil([&] { return done; }));
    const auto calls = fake->callsTo(kDocker);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments, (QStringList{"stop", "0a"}));
    EXPECT_EQ(on.engine.requestCount(), asked + 1) << "the rescan asks the engine";
    EXPECT_EQ(namesOf(service.activeVectorDBs()), QStringList{"qdrant/Running"});

    // The last one stopped: the samples come back.
    on.engine.setContainersJson("[]");
    // Once the engine lists nothing, the rescan after the stop falls back to the sample rows
    // rather than leaving the list empty.
    done = false;
    service.stopVectorDatabase(QStringLiteral("1b"), [&] { done = true; });
    ASSERT_TRUE(vigil::test::waitUntil([&] { return done; }));
    EXPECT_EQ(namesOf(service.activeVectorDBs()), (QStringList{"chroma-local/Running", "qdrant-local/Running"}));
}

// Each case expects no program launch. The list may lose the addressed row, as the expected column
// shows: in demo mode a real row is dropped, a sample id drops only its sample row, and an unknown
// id changes nothing.
TEST_F(WorkspaceTest, SampleOrUnknownContainersAreNeverSentToDocker) {
    struct Case {
        const char* label;
        bool demo;
        const char* engineList;  // nullptr: no engine
        const char* id;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"demo on, real row", true, "0a my-chroma", "0a", {}},
        {"demo off, sample row (no engine)", false, nullptr, "dc84e27f9b8c", {"qdrant-local/Running"}},
        {"demo off, sample row (no match)", false, "", "9ae815f212bc", {"chroma-local/Running"}},
        {"demo off, id not listed", false, "0a my-chroma", "ffff", {"my-chroma/Running"}},
    };
    for (const Case& c : cases) {
        auto f = FakeCommandRunner::install();
        // Plug in first so each case starts from a reachable engine; a null engineList then
        // unplugs it again.
        on.plugIn();
        if (!c.engineList) on.unplug();
        else if (*c.engineList) on.engine.setContainersJson(containers({{"0a", "my-chroma"}}));
        else on.engine.setContainersJson("[]");
        service.setDemoMode(c.demo);
        scan(service);
        f->clear();
        bool done = false;
        service.stopVectorDatabase(QString::fromUtf8(c.id), [&] { done = true; });
        // Checked without waiting: the refusal paths call the completion callback before
        // stopVectorDatabase returns.
        EXPECT_TRUE(done) << c.label;
        EXPECT_EQ(f->callCount(), 0) << c.label;
        EXPECT_EQ(namesOf(service.activeVectorDBs()), c.expected) << c.label;
    }
}

// When docker cannot be launched, the test still expects the callback, and the addressed row (1b)
// is removed while the other row stays.
TEST_F(WorkspaceTest, DockerStopThatCannotStartDropsTheEntries) {
    service.setDemoMode(false);
    on.engine.setContainersJson(containers({{"0a", "my-chroma"}, {"1b", "qdrant"}}));
    scan(service);
    fake->failToStart(kDocker);
    bool done = false;
    service.stopVectorDatabase(QStringLiteral("1b"), [&] { done = true; });
    ASSERT_TRUE(vigil::test::waitUntil([&] { return done; }));
    EXPECT_EQ(namesOf(service.activeVectorDBs()), QStringList{"my-chroma/Running"});
}

// ---------------------------------------------------------------- companions

TEST_F(WorkspaceTest, CompanionsAreSamplesOnlyAndThePurgeSignalsNothing) {
    // A fresh demo service scans two sample companions; the second has id "82955".
    service.scanOrphanedCompanions();
    ASSERT_EQ(service.orphanedAICompanions().size(), 2);
    EXPECT_EQ(service.orphanedAICompanions()[1].id(), "82955");
    // Demo on: a non-empty list is left as it is.
    service.setOrphanedAICompanions({service.orphanedAICompanions()[0]});
    service.scanOrphanedCompanions();
    EXPECT_EQ(service.orphanedAICompanions().size(), 1);

    // Both modes: the purge completes only after a delay (not done at 1 s) and then empties the
    // list without starting any program. A rescan afterwards refills samples only in demo mode: 2
    // rows with demo on, 0 with it off.
    for (bool demo : {true, false}) {
        service.setOrphanedAICompanions(vigil::SampleData::companions());
        service.setDemoMode(demo);
        bool done = false;
        service.purgeOrphanedCompanions([&] { done = true; });
        vigil::test::spinFor(1000);
        EXPECT_FALSE(done) << "the purge waits 1.5 s";
        ASSERT_TRUE(vigil::test::waitUntil([&] { return done; }));
        EXPECT_TRUE(service.orphanedAICompanions().isEmpty());
        EXPECT_EQ(fake->callCount(), 0) << "demo " << demo;
        service.scanOrphanedCompanions();
        EXPECT_EQ(service.orphanedAICompanions().size(), demo ? 2 : 0);
    }
}

// ---------------------------------------------------------------- ports

TEST_F(WorkspaceTest, DemoPortsAreSeededInTableOrderAndKillsOnlyEditTheList) {
    // Demo ports are seeded in this table order, not sorted. Killing pid 8812 removes the 5432
    // row, so kills match rows by pid.
    service.scanLocalPorts();
    EXPECT_EQ(portsOf(service.activeLocalPorts()), (QList<qint64>{11434, 5432, 6379, 3000, 8000}));
    service.killProcessOnPort(8812);
    EXPECT_EQ(portsOf(service.activeLocalPorts()), (QList<qint64>{11434, 6379, 3000, 8000}));
    service.scanLocalPorts();
    EXPECT_EQ(service.activeLocalPorts().size(), 4) << "a non-empty list is not reseeded";
    // The four remaining sample pids empty the list; only an empty list is reseeded, back to all 5
    // rows, and no tool runs at any point.
    for (qint32 pid : {90281, 8815, 82918, 82955}) service.killProcessOnPort(pid);
    EXPECT_TRUE(service.activeLocalPorts().isEmpty());
    service.scanLocalPorts();
    EXPECT_EQ(service.activeLocalPorts().size(), 5);
    EXPECT_EQ(fake->callCount(), 0);
}

// A real scan sorts by port: lsof lists 11434, 3000, 5432 and the service shows 3000, 5432, 11434.
TEST_F(WorkspaceTest, RealPortKillWaitsForKillThenRescans) {
    service.setDemoMode(false);
    fake->respond(kLsof, lsofLine("ollama", 90281, "127.0.0.1:11434") + lsofLine("node", 82918, "*:3000") +
                             lsofLine("postgres", 8812, "[::1]:5432"));
    service.scanLocalPorts();
    EXPECT_EQ(portsOf(service.activeLocalPorts()), (QList<qint64>{3000, 5432, 11434}));

    // The lsof answer is changed before the kill, so the rescan that follows sees 5432 gone.
    fake->respond(kLsof, lsofLine("ollama", 90281, "127.0.0.1:11434") + lsofLine("node", 82918, "*:3000"));
    fake->clear();
    bool done = false;
    // The kill waits for kill -9 to finish (not detached) and then runs one lsof rescan, all
    // before returning, which is why done is already set.
    service.killProcessOnPort(8812, [&] { done = true; });
    EXPECT_TRUE(done);
    const auto calls = fake->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].program, kKill);
    EXPECT_EQ(calls[0].arguments, (QStringList{"-9", "8812"}));
    EXPECT_FALSE(calls[0].detached);
    EXPECT_EQ(calls[1].program, kLsof);
    EXPECT_EQ(portsOf(service.activeLocalPorts()), (QList<qint64>{3000, 11434}));

    // kill cannot start: nothing changes and no rescan runs.
    fake->failToStart(kKill);
    fake->clear();
    service.killProcessOnPort(82918);
    EXPECT_EQ(fake->callsTo(kLsof).size(), 0u);
    EXPECT_EQ(portsOf(service.activeLocalPorts()), (QList<qint64>{3000, 11434}));
}

// Before signalling, the service asks the listener check about the row's (pid, port). A no means
// no kill, no lsof and an unchanged list; a yes lets kill -9 go out.
TEST_F(WorkspaceTest, APidThatNoLongerListensOnItsPortIsNotSignalled) {
    service.setDemoMode(false);
    fake->respond(kLsof, lsofLine("node", 82918, "*:3000") + lsofLine("postgres", 8812, "[::1]:5432"));
    service.scanLocalPorts();
    ASSERT_EQ(portsOf(service.activeLocalPorts()), (QList<qint64>{3000, 5432}));
    fake->clear();
    // Since the scan, 82918 ended and the id went to a process without that
    // port (or it closed the port): the fresh look says no.
    QList<QPair<qint32, qint64>> asked;
    // Records every question, so the test can see that exactly the listed pair (82918, 3000) was
    // asked once.
    service.setListenerCheck([&](qint32 pid, qint64 port) {
        asked.append({pid, port});
        return false;
    });
    bool done = false;
    service.killProcessOnPort(82918, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(asked, (QList<QPair<qint32, qint64>>{{82918, 3000}}));
    EXPECT_EQ(fake->callCount(), 0);
    EXPECT_EQ(portsOf(service.activeLocalPorts()), (QList<qint64>{3000, 5432}));
    // Still listening: the signal goes out.
    service.setListenerCheck([](qint32 pid, qint64 port) { return pid == 8812 && port == 5432; });
    service.killProcessOnPort(8812);
    ASSERT_EQ(fake->callsTo(kKill).size(), 1u);
    EXPECT_EQ(fake->callsTo(kKill)[0].arguments, (QStringList{"-9", "8812"}));
}

// Refused pids: the service's own pid, 1, 0, -1 and one not in the list. Each is ignored with no
// launch, no list change, no change signal and no output on stdout.
TEST_F(WorkspaceTest, PortKillsRefuseOurselvesLowPidsAndSampleRows) {
    const qint32 self = static_cast<qint32>(QCoreApplication::applicationPid());
    service.setDemoMode(false);
    fake->respond(kLsof, lsofLine("vigilometer", self, "127.0.0.1:11430") + lsofLine("init", 1, "*:111") +
                             lsofLine("node", 82918, "*:3000"));
    service.scanLocalPorts();
    ASSERT_EQ(service.activeLocalPorts().size(), 3);
    fake->clear();
    QSignalSpy spy(&service, &LocalAIService::activeLocalPortsChanged);
    // Captures stdout to prove that refusals print nothing.
    testing::internal::CaptureStdout();
    for (qint32 pid : {self, 1, 0, -1, 4242}) service.killProcessOnPort(pid);  // 4242 is not listed
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a refused kill is silent";
    EXPECT_EQ(fake->callCount(), 0);
    EXPECT_EQ(service.activeLocalPorts().size(), 3);
    EXPECT_EQ(spy.count(), 0);

    // Demo switched off while the sample rows still show: clicking one never
    // reaches a real process of that pid.
    TestService fresh;
    fresh.scanLocalPorts();
    fresh.setDemoMode(false);
    fresh.killProcessOnPort(90281);
    EXPECT_EQ(fake->callCount(), 0);
    EXPECT_EQ(fresh.activeLocalPorts().size(), 4);
}

// ---------------------------------------------------------------- model files

class ModelFilesTest : public WorkspaceTest {
protected:
    // The home directory must be the temporary test home, so the files made and removed here never
    // touch a real cache. Both cache roots come from ModelCacheWalk, so the tests follow wherever
    // it puts them.
    void SetUp() override {
        WorkspaceTest::SetUp();
        home = QDir::homePath();
        ASSERT_EQ(home, vigil::test::temporaryHome());
        ollama = vigil::ModelCacheWalk::ollamaRoot(home);
        hub = vigil::ModelCacheWalk::huggingFaceRoot(home);
    }
    // Removes both cache trees so no test sees another's files.
    void TearDown() override {
        QDir(home + "/.ollama").removeRecursively();
        QDir(home + "/.cache/huggingface").removeRecursively();
    }
    // Creates parent folders, then sets the file to the requested size, which the scan reports
    // back.
    void makeFile(const QString& path, qint64 size) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
    }
    QString home, ollama, hub;
};

// Demo: four sample files. Purging a sample row only shortens the list, so the real file just made
// in the Ollama root survives. The rescan keeps the non-empty list at 3 instead of reseeding or
// picking up the real file.
TEST_F(ModelFilesTest, DemoSeedsSamplesAndPurgesOnlyEditTheList) {
    service.scanModelCache();
    ASSERT_EQ(service.cachedModelFiles().size(), 4);
    EXPECT_EQ(service.cachedModelFiles()[0].name, "deepseek-r1-distill-qwen-7b.gguf");
    EXPECT_EQ(service.cachedModelFiles()[1].size, 4'661'224'816LL);
    makeFile(ollama + "/sha256-real", 60'000'000);
    service.purgeModelCacheFile(service.cachedModelFiles()[1].path);
    EXPECT_EQ(service.cachedModelFiles().size(), 3);
    service.scanModelCache();
    EXPECT_EQ(service.cachedModelFiles().size(), 3);
    EXPECT_TRUE(QFileInfo::exists(ollama + "/sha256-real"));
}

// Only files under the two cache roots are listed, so precious.bin in home is not, and Ollama rows
// come before Hugging Face rows.
TEST_F(ModelFilesTest, RealPurgeUnlinksOnlyAListedFileInsideACacheRoot) {
    makeFile(ollama + "/sha256-a", 60'000'000);
    makeFile(hub + "/models--Q--x/blobs/b", 20'000'000);
    makeFile(home + "/precious.bin", 90'000'000);
    service.setDemoMode(false);
    service.scanModelCache();
    ASSERT_EQ(service.cachedModelFiles().size(), 2);
    EXPECT_EQ(service.cachedModelFiles()[0].type, "Ollama");

    struct Case {
        QString path;
        bool removed;
    };
    // A purge deletes a path only if it is a listed file inside a root. An unlisted file, a path
    // climbing out with "..", and the root folder itself all stay; only the listed hub blob goes,
    // and its row leaves the list.
    const std::vector<Case> cases = {
        {home + "/precious.bin", false},           // not listed
        {ollama + "/../../../precious.bin", false},  // not listed, escapes
        {ollama, false},                            // the root folder
        {hub + "/models--Q--x/blobs/b", true},
    };
    for (const Case& c : cases) {
        service.purgeModelCacheFile(c.path);
        EXPECT_EQ(!QFileInfo::exists(c.path), c.removed) << c.path.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(home + "/precious.bin"));
    ASSERT_EQ(service.cachedModelFiles().size(), 1);
    EXPECT_EQ(service.cachedModelFiles()[0].path, ollama + "/sha256-a");

    // A listed file replaced by a folder since the scan is not removed.
    QFile::remove(ollama + "/sha256-a");
    QDir().mkpath(ollama + "/sha256-a/inner");
    makeFile(ollama + "/sha256-a/inner/keep", 10);
    service.purgeModelCacheFile(ollama + "/sha256-a");
    EXPECT_TRUE(QFileInfo::exists(ollama + "/sha256-a/inner/keep"));
    EXPECT_EQ(fake->callCount(), 0);
}

// Outside demo mode a sample row's path is never deleted: the row is dropped (4 to 3) and nothing
// on disk changes.
TEST_F(ModelFilesTest, SamplePathsAreNeverDeletedOutsideDemoMode) {
    service.scanModelCache();  // demo samples
    service.setDemoMode(false);
    // A file at a sample's path must not be touched even if it existed.
    const QString samplePath = service.cachedModelFiles()[0].path;
    service.purgeModelCacheFile(samplePath);
    EXPECT_EQ(service.cachedModelFiles().size(), 3);

    // A sample row whose path is a real file inside the cache root: the
    // file stays, whatever the row says.
    const QString real = ollama + "/sha256-sample-here";
    makeFile(real, 60'000'000);
    // The fifth field marks the row as a sample. The size check shows the file was neither removed
    // nor truncated.
    service.setCachedModelFiles({{"sample.gguf", 60'000'000, real, "Ollama", true}});
    service.purgeModelCacheFile(real);
    EXPECT_TRUE(QFileInfo::exists(real));
    EXPECT_EQ(QFileInfo(real).size(), 60'000'000);
    // The same file as a real row of the list is deleted.
    service.setCachedModelFiles({{"sha256-sample-here", 60'000'000, real, "Ollama", false}});
    service.purgeModelCacheFile(real);
    EXPECT_FALSE(QFileInfo::exists(real));
}

// ---------------------------------------------------------------- compile auto-suspend

class AutoSuspendTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        // Installs the fake process lookup, so build and server detection see only the processes
        // each test adds.
        procs = FakeProcessLookup::install();
    }
    // Every suspend or resume signal must be sent detached; returns the argument lists in launch
    // order.
    QList<QStringList> signalsSent() const {
        QList<QStringList> out;
        for (const auto& c : fake->callsTo(kKill)) {
            EXPECT_TRUE(c.detached);
            out << c.arguments;
        }
        return out;
    }
    std::shared_ptr<FakeProcessLookup> procs;
};

// First check during a build: the first lookup asks for the build tools and the second for
// "ollama". Every server found is stopped with -STOP, in pid order, and recorded.
TEST_F(AutoSuspendTest, FreezesModelServersOncePerBuildAndThawsAfter) {
    service.setCompileAutoSuspendEnabled(true);
    procs->addProcess(500, "ollama");
    procs->addProcess(612, "ollama_llama_server");
    procs->addProcess(77, "xcodebuild");
    QSignalSpy spy(&service, &LocalAIService::suspendedPIDsChanged);

    service.checkAndApplyAutoSuspend();
    EXPECT_EQ(service.suspendedPIDs(), (QList<qint32>{500, 612}));
    EXPECT_EQ(signalsSent(), (QList<QStringList>{{"-STOP", "500"}, {"-STOP", "612"}}));
    ASSERT_GE(procs->queries().size(), 3);
    EXPECT_EQ(procs->queries()[0], (QStringList{"xcodebuild", "swiftc", "clang", "swift-frontend", "make", "cmake"}));
    EXPECT_EQ(procs->queries()[1], QStringList{"ollama"});

    // Still building, a new server started meanwhile: nothing more is done.
    procs->addProcess(700, "deepseek");
    fake->clear();
    service.checkAndApplyAutoSuspend();
    EXPECT_TRUE(signalsSent().isEmpty());

    // When the build ends, each recorded pid gets -CONT and the list empties. The list changed one
    // pid at a time, giving three signals.
    procs->removeProcess(77);
    service.checkAndApplyAutoSuspend();
    EXPECT_EQ(signalsSent(), (QList<QStringList>{{"-CONT", "500"}, {"-CONT", "612"}}));
    EXPECT_TRUE(service.suspendedPIDs().isEmpty());
    EXPECT_EQ(spy.count(), 3);  // [500], [500, 612], []
}

// Demo mode does not block auto-suspend. Switching it off makes the next check resume what was
// stopped, and later checks skip the lookups entirely.
TEST_F(AutoSuspendTest, SwitchingOffThawsAndDemoModeDoesNotStopIt) {
    ASSERT_TRUE(service.demoMode());
    service.setCompileAutoSuspendEnabled(true);
    procs->addProcess(500, "ollama");
    procs->addProcess(78, "make");
    service.checkAndApplyAutoSuspend();
    EXPECT_EQ(service.suspendedPIDs(), QList<qint32>{500});
    service.setCompileAutoSuspendEnabled(false);
    fake->clear();
    service.checkAndApplyAutoSuspend();
    EXPECT_EQ(signalsSent(), (QList<QStringList>{{"-CONT", "500"}}));
    EXPECT_TRUE(service.suspendedPIDs().isEmpty());
    procs->clearQueries();
    service.checkAndApplyAutoSuspend();
    EXPECT_TRUE(procs->queries().isEmpty()) << "switched off: no lookup at all";
}

// With no server found there is nothing to remember, so each check repeats all its lookups: one
// build query plus four server names, 5 per check and 10 for two.
TEST_F(AutoSuspendTest, BuildWithoutServersLooksUpAgainEveryCycle) {
    service.setCompileAutoSuspendEnabled(true);
    procs->addProcess(79, "cmake");
    service.checkAndApplyAutoSuspend();
    service.checkAndApplyAutoSuspend();
    EXPECT_TRUE(service.suspendedPIDs().isEmpty());
    EXPECT_EQ(procs->queries().size(), 10);  // build check + four names, twice
    EXPECT_EQ(fake->callCount(), 0);
}

// A failed lookup prints exactly one line, including the lookup's error text.
TEST_F(AutoSuspendTest, FailuresPrintTheirDiagnosticLines) {
    service.setCompileAutoSuspendEnabled(true);
    procs->failWith("cannot read /proc");
    testing::internal::CaptureStdout();
    service.checkAndApplyAutoSuspend();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Failed to run pgrep: cannot read /proc\n");

    // An empty message clears the failure. With detached launches reporting failure, the stop
    // prints a line that begins with the pid and leaves the pid out of the suspended list.
    procs->failWith({});
    procs->addProcess(80, "clang");
    procs->addProcess(500, "ollama");
    fake->setDetachedResult(false);
    testing::internal::CaptureStdout();
    service.checkAndApplyAutoSuspend();
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Failed to suspend process 500: ", 0), 0u) << out;
    EXPECT_TRUE(service.suspendedPIDs().isEmpty());
}

// ---------------------------------------------------------------- battery shield

class BatteryShieldTest : public WorkspaceTest {
protected:
    // The battery state comes from the test's flag instead of the machine.
    void SetUp() override {
        WorkspaceTest::SetUp();
        service.setOnBatteryProbe([this] { return onBattery; });
    }
    bool onBattery = false;
};

// Shield off, or shield on but on mains: nothing is launched and the real row keeps "Running".
// Each case rescans first so it starts from that state.
TEST_F(BatteryShieldTest, ActsOnlyWhenSwitchedOnAndOnBattery) {
    struct Case {
        bool shield, battery, vmSleep;
    };
    for (const Case& c : std::vector<Case>{{false, true, true}, {true, false, true}, {false, false, true}}) {
        service.setDemoMode(false);
        on.engine.setContainersJson(containers({{"0a", "my-chroma"}}));
        scan(service);
        fake->clear();
        service.setBatteryShieldEnabled(c.shield);
        service.setVmAutoSleepEnabled(c.vmSleep);
        onBattery = c.battery;
        service.applyBatteryShieldMode();
        EXPECT_EQ(fake->callCount(), 0);
        EXPECT_EQ(namesOf(service.activeVectorDBs()), QStringList{"my-chroma/Running"});
    }
}

// With no engine the sample rows are shown, and they are only relabelled. The model unload runs
// separately, so the models are still listed right after the call and gone only later.
TEST_F(BatteryShieldTest, DemoModeMarksRowsAndUnloadsModelsButRunsNoTool) {
    vigil::LocalAIModel a, b;
    a.name = QStringLiteral("llama3:8b");
    b.name = QStringLiteral("qwen:7b");
    service.setActiveModels({a, b});
    on.unplug();
    scan(service);
    fake->clear();
    service.setBatteryShieldEnabled(true);
    service.setVmAutoSleepEnabled(true);
    onBattery = true;
    service.applyBatteryShieldMode();
    EXPECT_EQ(namesOf(service.activeVectorDBs()),
              (QStringList{"chroma-local/Suspended (Battery Shield)", "qdrant-local/Suspended (Battery Shield)"}));
    EXPECT_EQ(service.activeModels().size(), 2) << "the unload runs as its own task";
    ASSERT_TRUE(vigil::test::waitUntil([&] { return service.activeModels().isEmpty(); }));
    EXPECT_EQ(fake->callCount(), 0);
}

// Repeated over two cycles to show the shield acts every cycle on battery. Each real container
// gets a detached "pause <id>", in list order, then colima stop.
TEST_F(BatteryShieldTest, PausesRealContainersAndStopsTheVmEveryCycleOnBattery) {
    service.setDemoMode(false);
    service.setBatteryShieldEnabled(true);
    service.setVmAutoSleepEnabled(true);
    on.engine.setContainersJson(containers({{"0a", "my-chroma"}, {"1b", "qdrant"}}));
    for (int cycle = 0; cycle < 2; ++cycle) {
        onBattery = true;
        scan(service);
        fake->clear();
        service.applyBatteryShieldMode();
        EXPECT_EQ(namesOf(service.activeVectorDBs()),
                  (QStringList{"my-chroma/Suspended (Battery Shield)", "qdrant/Suspended (Battery Shield)"}));
        const auto calls = fake->calls();
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0].arguments, (QStringList{"pause", "0a"}));
        EXPECT_EQ(calls[1].arguments, (QStringList{"pause", "1b"}));
        EXPECT_EQ(calls[2].program, kColima);
        EXPECT_EQ(calls[2].arguments, QStringList{"stop"});
        for (const auto& c : calls) EXPECT_TRUE(c.detached);
    }
    // Back on mains: the scan shows them running again and nothing is started.
    onBattery = false;
    scan(service);
    fake->clear();
    service.applyBatteryShieldMode();
    EXPECT_EQ(namesOf(service.activeVectorDBs()), (QStringList{"my-chroma/Running", "qdrant/Running"}));
    EXPECT_EQ(fake->callCount(), 0);

    // Sample rows (no container found) are marked but never paused.
    onBattery = true;
    on.engine.setContainersJson("[]");
    scan(service);
    fake->clear();
    service.setVmAutoSleepEnabled(false);
    service.applyBatteryShieldMode();
    EXPECT_EQ(fake->callCount(), 0);
    EXPECT_EQ(service.activeVectorDBs()[0].status, "Suspended (Battery Shield)");
}

// The first change signal empties the list from an observer. The shield then stops: only the first
// container is paused and the list stays empty.
TEST_F(BatteryShieldTest, AnObserverThatReplacesTheListMidwayIsSafe) {
    service.setDemoMode(false);
    service.setBatteryShieldEnabled(true);
    onBattery = true;
    on.engine.setContainersJson(containers({{"0a", "my-chroma"}, {"1b", "qdrant"}}));
    scan(service);
    fake->clear();
    bool replaced = false;
    QObject::connect(&service, &LocalAIService::activeVectorDBsChanged, &service, [&] {
        if (replaced) return;
        replaced = true;
        service.setActiveVectorDBs({});
    });
    service.applyBatteryShieldMode();
    EXPECT_TRUE(service.activeVectorDBs().isEmpty());
    ASSERT_EQ(fake->calls().size(), 1u);
    EXPECT_EQ(fake->calls()[0].arguments, (QStringList{"pause", "0a"}));
}

// In demo mode the request does nothing. Outside it, colima stop is attempted once, and a failed
// launch prints nothing.
TEST_F(BatteryShieldTest, ColimaStopOnRequestOnlyOutsideDemoMode) {
    service.stopColimaVM();
    EXPECT_EQ(fake->callCount(), 0);
    service.setDemoMode(false);
    fake->setDetachedResult(false);  // not installed: skipped silently
    testing::internal::CaptureStdout();
    service.stopColimaVM();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(fake->callsTo(kColima).size(), 1u);
    EXPECT_EQ(fake->callsTo(kColima)[0].arguments, QStringList{"stop"});
}

// ---------------------------------------------------------------- one whole cycle

TEST(WorkspaceCycle, WithoutAnEngineSocketCyclesStartNoContainerTool) {
    // No engine socket and no reachable model server (an unused port). Over three cycles in either
    // mode, the primed docker tool is never launched and the sample rows are shown.
    auto commands = FakeCommandRunner::install();
    commands->respond(kDocker, "0a|my-chroma|x\n");
    for (bool demo : {true, false}) {
        // $DOCKER_HOST of the test main: a socket that nobody made.
        TestService service;
        service.modelServer().setBaseUrl(
            QUrl(QStringLiteral("http://127.0.0.1:%1").arg(vigil::test::FakeModelServer::unusedPort())));
        service.setDemoMode(demo);
        for (int cycle = 0; cycle < 3; ++cycle) {
            bool done = false;
            service.runCycle([&] { done = true; });
            ASSERT_TRUE(vigil::test::waitUntil([&] { return done; }));
        }
        EXPECT_EQ(commands->callsTo(kDocker).size(), 0u) << (demo ? "demo on" : "demo off");
        EXPECT_EQ(namesOf(service.activeVectorDBs()), (QStringList{"chroma-local/Running", "qdrant-local/Running"}));
    }
}

// On battery during a build, one cycle acts in stage order: suspend the server, scan ports with
// lsof, pause the container. The engine is asked once and the model unload reaches the server
// after the cycle.
TEST(WorkspaceCycle, OneCycleOnBatteryDuringABuildActsInStageOrder) {
    auto commands = FakeCommandRunner::install();
    auto procs = FakeProcessLookup::install();
    vigil::test::FakeModelServer server;
    ASSERT_TRUE(server.start());
    server.addModel(vigil::test::FakeModelServer::sampleLlama());
    TestService service;
    service.modelServer().setBaseUrl(server.baseUrl());
    service.setDemoMode(false);
    service.setCompileAutoSuspendEnabled(true);
    service.setBatteryShieldEnabled(true);
    service.setOnBatteryProbe([] { return true; });
    procs->addProcess(77, "make");
    procs->addProcess(500, "ollama");
    // Created after the service, yet the cycle still reaches this engine, so the socket is looked
    // up when the scan runs rather than when the service is built.
    EngineOnSocket on;
    ASSERT_TRUE(on.started);
    on.engine.setContainersJson(containers({{"0a", "my-chroma"}}));
    commands->respond(kLsof, lsofLine("ollama", 500, "127.0.0.1:11434"));

    bool done = false;
    service.runCycle([&] { done = true; });
    ASSERT_TRUE(vigil::test::waitUntil([&] { return done; }));
    QStringList programs;
    for (const auto& c : commands->calls()) programs << c.program + QLatin1Char(' ') + c.arguments.join(QLatin1Char(' '));
    EXPECT_EQ(programs, (QStringList{kKill + " -STOP 500", kLsof + " -i -P -n", kDocker + " pause 0a"}));
    EXPECT_EQ(on.engine.requestCount(), 1);
    EXPECT_EQ(service.suspendedPIDs(), QList<qint32>{500});
    EXPECT_EQ(portsOf(service.activeLocalPorts()), QList<qint64>{11434});
    EXPECT_EQ(namesOf(service.activeVectorDBs()), QStringList{"my-chroma/Suspended (Battery Shield)"});
    // The loaded model is unloaded by a task of its own after the cycle.
    ASSERT_TRUE(vigil::test::waitUntil([&] { return !server.requestsTo("/api/generate").isEmpty(); }));
}

}  // namespace
