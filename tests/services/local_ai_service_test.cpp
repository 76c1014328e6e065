#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include "core/clock.h"
#include "platform/model_server_client.h"
#include "services/LocalAIService.h"
#include "support/fake_command_runner.h"
#include "support/fake_model_server.h"
#include "support/manual_delays.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

using namespace vigil;
using namespace vigil::test;

namespace vigil {
inline void PrintTo(OllamaStatus s, std::ostream* os) { *os << ollamaStatusText(s).toStdString(); }
}  // namespace vigil

namespace {

// A service of its own that does not poll: each test drives the cycles.
class ManualLocalAIService : public LocalAIService {
public:
    ManualLocalAIService() = default;
};

QStringList names(const QList<LocalAIModel>& models) {
    QStringList out;
    for (const auto& m : models) out << m.name;
    return out;
}

LocalAIModel named(const QString& name) {
    LocalAIModel m;
    m.name = name;
    return m;
}

// Runs one model refresh and waits for it to end.
bool refresh(LocalAIService& service, int timeoutMs = 5000) {
    bool done = false;
    service.updateModels([&] { done = true; });
    return waitUntil([&] { return done; }, timeoutMs);
}

class LocalAIServiceServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        commands = FakeCommandRunner::install();
        ASSERT_TRUE(server.start());
        service.modelServer().setBaseUrl(server.baseUrl());
        service.setDemoMode(false);
    }
    std::shared_ptr<FakeCommandRunner> commands;
    FakeModelServer server;
    ManualLocalAIService service;
};

}  // namespace

TEST_F(LocalAIServiceServerTest, ServerRepliesGiveStatusAndModels) {
    const QByteArray full = server.psBody();  // empty list, for reference
    server.setModels({FakeModelServer::sampleLlama(), FakeModelServer::sampleDeepseek()});
    const struct {
        const char* label;
        ServerScript script;
        OllamaStatus status;
        QStringList models;
    } cases[] = {
        {"normal", ServerScript::normal(), OllamaStatus::Active, {"llama3:8b", "deepseek-coder:6.7b"}},
        {"late but within time", ServerScript::normal(300), OllamaStatus::Active, {"llama3:8b", "deepseek-coder:6.7b"}},
        {"empty list", ServerScript::reply(200, full), OllamaStatus::Idle, {}},
        {"empty object", ServerScript::reply(200, "{}"), OllamaStatus::Idle, {}},
        {"null models", ServerScript::reply(200, R"({"models":null})"), OllamaStatus::Idle, {}},
        {"500", ServerScript::reply(500, R"({"error":"boom"})"), OllamaStatus::Offline, {}},
        {"404", ServerScript::reply(404, "404 page not found"), OllamaStatus::Offline, {}},
        {"200 with models but not json", ServerScript::reply(200, "<html>ok</html>"), OllamaStatus::Offline, {}},
        {"wrong types", ServerScript::reply(200, R"({"models":[{"name":1,"size":2}]})"), OllamaStatus::Offline, {}},
        {"fractional size", ServerScript::reply(200, R"({"models":[{"name":"a","size":2.5}]})"), OllamaStatus::Offline, {}},
        {"bad date", ServerScript::reply(200, R"({"models":[{"name":"a","size":2,"expires_at":"soon"}]})"),
         OllamaStatus::Active, {"a"}},
        {"cut short", ServerScript::cutShort(R"({"models":[{"name":"a","size":2}]})", 10), OllamaStatus::Offline, {}},
        {"connection dropped", ServerScript::refuse(), OllamaStatus::Offline, {}},
        {"too late", ServerScript::normal(1600), OllamaStatus::Offline, {}},
        {"silent", ServerScript::silent(), OllamaStatus::Offline, {}},
    };
    for (const auto& c : cases) {
        // Start from the opposite state so that every write is visible.
        service.setStatus(c.status == OllamaStatus::Active ? OllamaStatus::Offline : OllamaStatus::Active);
        service.setActiveModels({named("stale")});
        // The client may resend a request whose kept-alive connection dropped
        // before any answer, so a misbehaving script stays for the whole case.
        server.setPersistentScript(c.script);
        ASSERT_TRUE(refresh(service)) << c.label;
        server.clearScripts();
        EXPECT_EQ(service.status(), c.status) << c.label;
        EXPECT_EQ(names(service.activeModels()), c.models) << c.label;
    }
    // The list request is a plain GET of /api/ps.
    const auto requests = server.requestsTo("/api/ps");
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.first().method, "GET");
    EXPECT_TRUE(requests.first().body.isEmpty());
}

TEST_F(LocalAIServiceServerTest, ListTimesOutAfterOneSecondAndNothingListeningIsOffline) {
    EXPECT_EQ(service.modelServer().listTimeoutMs(), 1000);
    EXPECT_EQ(service.modelServer().unloadTimeoutMs(), 60000);
    EXPECT_EQ(ModelServerClient::defaultBaseUrl(), QUrl("http://localhost:11434"));

    server.setPersistentScript(ServerScript::silent());
    QElapsedTimer t;
    t.start();
    service.setStatus(OllamaStatus::Active);
    ASSERT_TRUE(refresh(service));
    EXPECT_GE(t.elapsed(), 900);
    EXPECT_EQ(service.status(), OllamaStatus::Offline);

    service.modelServer().setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(FakeModelServer::unusedPort())));
    service.setStatus(OllamaStatus::Active);
    service.setActiveModels({named("stale")});
    ASSERT_TRUE(refresh(service));
    EXPECT_EQ(service.status(), OllamaStatus::Offline);
    EXPECT_TRUE(service.activeModels().isEmpty());
}

TEST_F(LocalAIServiceServerTest, StatusIsWrittenBeforeTheList) {
    server.setModels({FakeModelServer::sampleLlama()});
    QStringList order;
    QObject::connect(&service, &LocalAIService::statusChanged, [&] { order << "status"; });
    QObject::connect(&service, &LocalAIService::activeModelsChanged, [&] { order << "models"; });
    ASSERT_TRUE(refresh(service));
    EXPECT_EQ(order, (QStringList{"status", "models"}));
    // An unchanged reply tells nobody.
    order.clear();
    ASSERT_TRUE(refresh(service));
    EXPECT_TRUE(order.isEmpty()) << order.join(',').toStdString();
}

TEST_F(LocalAIServiceServerTest, EjectSendsOneUnloadThenRefreshes) {
    server.setModels({FakeModelServer::sampleLlama(), FakeModelServer::sampleDeepseek()});
    ASSERT_TRUE(refresh(service));
    server.clearRequests();

    bool done = false;
    service.ejectModel("llama3:8b", [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    const auto& unload = requests[0];
    EXPECT_EQ(unload.method, "POST");
    EXPECT_EQ(unload.path, "/api/generate");
    EXPECT_EQ(unload.headers.value("content-type"), "application/json");
    EXPECT_FALSE(unload.body.contains(' '));
    EXPECT_FALSE(unload.body.contains('\n'));
    const QJsonObject body = QJsonDocument::fromJson(unload.body).object();
    EXPECT_EQ(body.size(), 2);
    EXPECT_EQ(body.value("model").toString(), "llama3:8b");
    ASSERT_TRUE(body.value("keep_alive").isDouble());
    EXPECT_EQ(body.value("keep_alive").toInteger(-1), 0);
    EXPECT_EQ(requests[1].path, "/api/ps");

    EXPECT_EQ(names(service.activeModels()), QStringList{"deepseek-coder:6.7b"});
    EXPECT_EQ(service.status(), OllamaStatus::Active);
}

TEST_F(LocalAIServiceServerTest, AnUnloadAnsweredAfterASecondAndAHalfStillRefreshes) {
    // Longer than the list's one-second limit: the unload waits longer.
    server.setModels({FakeModelServer::sampleLlama(), FakeModelServer::sampleDeepseek()});
    ASSERT_TRUE(refresh(service));
    server.clearRequests();
    server.enqueueForPath("/api/generate", ServerScript::normal(1500));
    testing::internal::CaptureStdout();
    QElapsedTimer t;
    t.start();
    bool done = false;
    service.ejectModel("llama3:8b", [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }, 6000));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_GE(t.elapsed(), 1400);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].path, "/api/ps");
    EXPECT_EQ(names(service.activeModels()), QStringList{"deepseek-coder:6.7b"});
}

TEST_F(LocalAIServiceServerTest, ASilentUnloadEndsAtItsTimeOutWithTheFailureLine) {
    server.setModels({FakeModelServer::sampleLlama()});
    ASSERT_TRUE(refresh(service));
    server.clearRequests();
    service.modelServer().setUnloadTimeoutMs(300);
    server.enqueueForPath("/api/generate", ServerScript::silent());
    testing::internal::CaptureStdout();
    bool done = false;
    service.ejectModel("llama3:8b", [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to eject model: The request timed out.\n");
    EXPECT_TRUE(server.requestsTo("/api/ps").isEmpty());  // no refresh after a failed unload
    EXPECT_EQ(names(service.activeModels()), QStringList{"llama3:8b"});
}

TEST_F(LocalAIServiceServerTest, EjectBodyEscapesTheNameAsJson) {
    const QString odd = QStringLiteral("we\"ird\\name\n:latest");
    const QJsonObject body = QJsonDocument::fromJson(ModelServerClient::unloadBody(odd)).object();
    EXPECT_EQ(body.value("model").toString(), odd);
    EXPECT_EQ(body.size(), 2);
}

TEST_F(LocalAIServiceServerTest, EjectOfUnknownModelStillRefreshes) {
    server.setModels({FakeModelServer::sampleDeepseek()});
    bool done = false;
    service.ejectModel("missing:1b", [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path, "/api/generate");
    EXPECT_EQ(requests[1].path, "/api/ps");
    EXPECT_EQ(names(service.activeModels()), QStringList{"deepseek-coder:6.7b"});
}

TEST_F(LocalAIServiceServerTest, EjectAnsweredWithAnyErrorStatusStillRefreshesOnce) {
    // Qt files some of these under protocol or proxy errors (400, 407, 418);
    // each is still a reply from the server.
    for (int status : {400, 401, 403, 404, 405, 407, 409, 418, 422, 500, 501, 503, 599}) {
        server.setModels({FakeModelServer::sampleDeepseek()});
        server.clearRequests();
        server.enqueueForPath("/api/generate", ServerScript::reply(status, R"({"error":"no"})"));
        service.setActiveModels({named("stale")});
        service.setStatus(OllamaStatus::Offline);

        testing::internal::CaptureStdout();
        bool done = false;
        service.ejectModel("deepseek-coder:6.7b", [&] { done = true; });
        const bool finished = waitUntil([&] { return done; });
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(finished) << status;

        EXPECT_EQ(out, "") << status;
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2) << status;
        EXPECT_EQ(requests[0].path, "/api/generate") << status;
        EXPECT_EQ(requests[1].path, "/api/ps") << status;
        EXPECT_EQ(names(service.activeModels()), QStringList{"deepseek-coder:6.7b"}) << status;
        EXPECT_EQ(service.status(), OllamaStatus::Active) << status;
    }
}

TEST_F(LocalAIServiceServerTest, ListAnsweredWithAnErrorStatusIsOffline) {
    server.setModels({FakeModelServer::sampleDeepseek()});
    for (int status : {201, 204, 400, 401, 407, 418, 503}) {
        server.setPersistentScript(ServerScript::reply(status, server.psBody()));
        service.setStatus(OllamaStatus::Active);
        service.setActiveModels({named("stale")});
        ASSERT_TRUE(refresh(service)) << status;
        EXPECT_EQ(service.status(), OllamaStatus::Offline) << status;
        EXPECT_TRUE(service.activeModels().isEmpty()) << status;
    }
}

TEST_F(LocalAIServiceServerTest, ReachesAServerByTheLoopbackHostName) {
    // The production address names the host ("localhost"); the server here,
    // like the real one by default, listens on the IPv4 loopback only.
    server.setModels({FakeModelServer::sampleLlama()});
    QUrl url = ModelServerClient::defaultBaseUrl();
    url.setPort(server.port());
    service.modelServer().setBaseUrl(url);
    ASSERT_TRUE(refresh(service));
    EXPECT_EQ(service.status(), OllamaStatus::Active);
    EXPECT_EQ(names(service.activeModels()), QStringList{"llama3:8b"});
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_TRUE(server.requests().first().headers.value("host").startsWith("localhost:"));
}

TEST_F(LocalAIServiceServerTest, EjectWithServerDownPrintsOneLineAndChangesNothing) {
    server.stop();
    service.modelServer().setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(FakeModelServer::unusedPort())));
    LocalAIModel listed;
    listed.name = "llama3:8b";
    service.setActiveModels({listed});
    service.setStatus(OllamaStatus::Active);
    QSignalSpy modelsSpy(&service, &LocalAIService::activeModelsChanged);

    testing::internal::CaptureStdout();
    bool done = false;
    service.ejectModel("llama3:8b", [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    spinFor(50);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(QString::fromStdString(out).count('\n'), 1);
    EXPECT_EQ(out.rfind("Failed to eject model: ", 0), 0u) << out;
    EXPECT_EQ(modelsSpy.count(), 0);  // no refresh after a transport failure
    EXPECT_EQ(names(service.activeModels()), QStringList{"llama3:8b"});
    EXPECT_EQ(service.status(), OllamaStatus::Active);
}

TEST_F(LocalAIServiceServerTest, SampleRowsAreNeverSentToTheServer) {
    // Demo mode was just switched off: the sample rows are still listed.
    service.setActiveModels(LocalAIService::sampleModels());
    bool done = false;
    service.ejectModel("llama3:8b", [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    spinFor(50);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(names(service.activeModels()), QStringList{"deepseek-coder:6.7b"});

    // A real row of the same name is unloaded for real.
    LocalAIModel real;
    real.name = "deepseek-coder:6.7b";
    service.setActiveModels({real});
    done = false;
    service.ejectModel("deepseek-coder:6.7b", [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(server.requestsTo("/api/generate").size(), 1);
}

TEST_F(LocalAIServiceServerTest, KeepAliveAndClosingServersBothWork) {
    server.setModels({FakeModelServer::sampleLlama()});
    for (bool close : {false, true}) {
        server.setCloseAfterReply(close);
        for (int i = 0; i < 3; ++i) {
            service.setActiveModels({});
            ASSERT_TRUE(refresh(service));
            EXPECT_EQ(names(service.activeModels()), QStringList{"llama3:8b"}) << close;
        }
    }
    EXPECT_EQ(server.requests().size(), 6);
}

// --- demo mode -------------------------------------------------------------------

class LocalAIServiceDemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto c = std::make_unique<ManualClock>();
        clock = c.get();
        Clock::setShared(std::move(c));
        commands = FakeCommandRunner::install();
    }
    void TearDown() override { Clock::setShared(nullptr); }
    ManualClock* clock = nullptr;
    std::shared_ptr<FakeCommandRunner> commands;
    ManualLocalAIService service;
};

TEST_F(LocalAIServiceDemoTest, SampleModelsExpireAndComeBack) {
    ASSERT_TRUE(service.demoMode());
    EXPECT_EQ(service.status(), OllamaStatus::Offline);
    const struct {
        qint64 atSeconds;  // clock time of the refresh, from the first seeding
        QStringList models;
        OllamaStatus status;
    } timeline[] = {
        {0, {"deepseek-coder:6.7b", "llama3:8b"}, OllamaStatus::Active},
        {2, {"deepseek-coder:6.7b", "llama3:8b"}, OllamaStatus::Active},
        {119, {"deepseek-coder:6.7b", "llama3:8b"}, OllamaStatus::Active},
        {120, {"deepseek-coder:6.7b"}, OllamaStatus::Active},  // expiry now: dropped
        {239, {"deepseek-coder:6.7b"}, OllamaStatus::Active},
        {240, {}, OllamaStatus::Idle},
        {242, {"deepseek-coder:6.7b", "llama3:8b"}, OllamaStatus::Active},  // reseeded from 242
        {361, {"deepseek-coder:6.7b", "llama3:8b"}, OllamaStatus::Active},
        {362, {"deepseek-coder:6.7b"}, OllamaStatus::Active},
    };
    const QDateTime t0 = clock->now();
    for (const auto& step : timeline) {
        clock->setNow(t0.addSecs(step.atSeconds));
        ASSERT_TRUE(refresh(service));
        EXPECT_EQ(names(service.activeModels()), step.models) << step.atSeconds;
        EXPECT_EQ(service.status(), step.status) << step.atSeconds;
    }
    EXPECT_TRUE(commands->calls().empty());
}

TEST_F(LocalAIServiceDemoTest, RealModelsStayUntilTheirExpiry) {
    LocalAIModel real;
    real.name = "mistral:7b";
    real.expiresAt = clock->now().addSecs(10);
    LocalAIModel noExpiry;
    noExpiry.name = "phi3";
    service.setActiveModels({real, noExpiry});
    ASSERT_TRUE(refresh(service));
    EXPECT_EQ(names(service.activeModels()), (QStringList{"mistral:7b", "phi3"}));
    clock->advanceMs(10001);
    ASSERT_TRUE(refresh(service));
    EXPECT_EQ(names(service.activeModels()), QStringList{"phi3"});
}

TEST_F(LocalAIServiceDemoTest, EjectOnlyEditsTheList) {
    FakeModelServer server;
    ASSERT_TRUE(server.start());
    service.modelServer().setBaseUrl(server.baseUrl());
    ASSERT_TRUE(refresh(service));

    QSignalSpy spy(&service, &LocalAIService::activeModelsChanged);
    service.ejectModel("llama3:8b");
    EXPECT_EQ(names(service.activeModels()), QStringList{"deepseek-coder:6.7b"});
    EXPECT_EQ(service.status(), OllamaStatus::Active);
    service.ejectModel("nothing-listed");  // still told
    EXPECT_EQ(spy.count(), 2);
    service.ejectModel("deepseek-coder:6.7b");
    EXPECT_TRUE(service.activeModels().isEmpty());
    EXPECT_EQ(service.status(), OllamaStatus::Idle);
    ASSERT_TRUE(refresh(service));
    EXPECT_EQ(service.activeModels().size(), 2);
    EXPECT_EQ(service.status(), OllamaStatus::Active);

    service.setActiveModels({});
    service.setStatus(OllamaStatus::Active);
    service.ejectModel("any");
    EXPECT_EQ(service.status(), OllamaStatus::Idle);
    spinFor(50);
    EXPECT_TRUE(server.requests().isEmpty());
}

// --- notification rules ------------------------------------------------------------

TEST(LocalAIServiceState, DefaultsAndNotificationRules) {
    auto commands = FakeCommandRunner::install();
    ManualLocalAIService service;
    EXPECT_TRUE(service.activeModels().isEmpty());
    EXPECT_EQ(service.status(), OllamaStatus::Offline);
    EXPECT_TRUE(service.demoMode());
    EXPECT_FALSE(service.compileAutoSuspendEnabled());
    EXPECT_TRUE(service.suspendedPIDs().isEmpty());
    EXPECT_FALSE(service.vmAutoSleepEnabled());
    EXPECT_FALSE(service.buildTurboEnabled());
    EXPECT_FALSE(service.batteryShieldEnabled());

    struct Flag {
        const char* name;
        std::function<void(bool)> set;
        QMetaMethod signal;
    };
    auto signalOf = [&](const char* sig) {
        return service.metaObject()->method(service.metaObject()->indexOfSignal(sig));
    };
    const Flag flags[] = {
        {"demoMode", [&](bool v) { service.setDemoMode(v); }, signalOf("demoModeChanged()")},
        {"compile", [&](bool v) { service.setCompileAutoSuspendEnabled(v); }, signalOf("compileAutoSuspendEnabledChanged()")},
        {"vm", [&](bool v) { service.setVmAutoSleepEnabled(v); }, signalOf("vmAutoSleepEnabledChanged()")},
        {"turbo", [&](bool v) { service.setBuildTurboEnabled(v); }, signalOf("buildTurboEnabledChanged()")},
        {"shield", [&](bool v) { service.setBatteryShieldEnabled(v); }, signalOf("batteryShieldEnabledChanged()")},
    };
    for (const auto& f : flags) {
        QSignalSpy spy(&service, f.signal);
        QSignalSpy others(&service, &LocalAIService::statusChanged);
        const bool initial = QString(f.name) == "demoMode";
        f.set(initial);  // same value: nobody told
        EXPECT_EQ(spy.count(), 0) << f.name;
        f.set(!initial);
        f.set(!initial);
        EXPECT_EQ(spy.count(), 1) << f.name;
        EXPECT_EQ(others.count(), 0) << f.name;
    }

    QSignalSpy statusSpy(&service, &LocalAIService::statusChanged);
    service.setStatus(OllamaStatus::Idle);
    service.setStatus(OllamaStatus::Idle);
    EXPECT_EQ(statusSpy.count(), 1);

    QSignalSpy pidSpy(&service, &LocalAIService::suspendedPIDsChanged);
    service.setSuspendedPIDs({500, 501});
    service.setSuspendedPIDs({500, 501});
    service.setSuspendedPIDs({501, 500});
    EXPECT_EQ(pidSpy.count(), 2);

    // The model and container lists tell their readers only of a change: the
    // polling cycle writes them every 2 s, mostly with what they already hold.
    QSignalSpy dbSpy(&service, &LocalAIService::activeVectorDBsChanged);
    service.setActiveVectorDBs({});
    EXPECT_EQ(dbSpy.count(), 0);
    service.setActiveVectorDBs(SampleData::vectorDatabases());
    service.setActiveVectorDBs(SampleData::vectorDatabases());
    EXPECT_EQ(dbSpy.count(), 1);
    QList<VectorDatabaseInfo> paused = SampleData::vectorDatabases();
    paused[0].status = VectorDatabaseStatus::SuspendedByBatteryShield;
    service.setActiveVectorDBs(paused);
    EXPECT_EQ(dbSpy.count(), 2);
    service.setActiveVectorDBs({});
    EXPECT_EQ(dbSpy.count(), 3);

    QSignalSpy modelSpy(&service, &LocalAIService::activeModelsChanged);
    service.setActiveModels({});
    EXPECT_EQ(modelSpy.count(), 0);
    LocalAIModel llama;
    llama.name = QStringLiteral("llama3:8b");
    llama.size = 4'661'224'676;
    service.setActiveModels({llama});
    service.setActiveModels({llama});
    EXPECT_EQ(modelSpy.count(), 1);
    llama.size += 1;
    service.setActiveModels({llama});
    EXPECT_EQ(modelSpy.count(), 2);
    service.setActiveModels({});
    EXPECT_EQ(modelSpy.count(), 3);
    modelSpy.clear();
    QSignalSpy portSpy(&service, &LocalAIService::activeLocalPortsChanged);
    service.setActiveLocalPorts({});
    QSignalSpy companionSpy(&service, &LocalAIService::orphanedAICompanionsChanged);
    service.setOrphanedAICompanions({});
    QSignalSpy fileSpy(&service, &LocalAIService::cachedModelFilesChanged);
    service.setCachedModelFiles({});
    EXPECT_EQ(modelSpy.count(), 0);
    EXPECT_EQ(portSpy.count() + companionSpy.count() + fileSpy.count(), 3);

    service.setActiveVectorDBs(SampleData::vectorDatabases());
    dbSpy.clear();
    service.setVectorDatabaseStatus(1, VectorDatabaseStatus::SuspendedByBatteryShield);
    EXPECT_EQ(dbSpy.count(), 1);
    EXPECT_EQ(service.activeVectorDBs()[1].status, "Suspended (Battery Shield)");
}

// --- the polling cycle ----------------------------------------------------------

TEST(LocalAIServiceCycle, StagesRunInOrderAndDemoSeedsEveryList) {
    auto commands = FakeCommandRunner::install();
    ManualLocalAIService service;
    QStringList stages;
    QObject::connect(&service, &LocalAIService::cycleStageStarted, [&](const QString& s) { stages << s; });
    bool done = false;
    service.runCycle([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(stages, (QStringList{"updateModels", "checkAndApplyAutoSuspend", "scanVectorDatabases",
                                   "scanOrphanedCompanions", "scanLocalPorts", "scanModelCache",
                                   "applyBatteryShieldMode"}));
    EXPECT_EQ(service.status(), OllamaStatus::Active);
    EXPECT_EQ(service.activeModels().size(), 2);
    EXPECT_EQ(service.activeVectorDBs().size(), 2);
    EXPECT_EQ(service.orphanedAICompanions().size(), 2);
    EXPECT_EQ(service.activeLocalPorts().size(), 5);
    EXPECT_EQ(service.cachedModelFiles().size(), 4);
}

TEST(LocalAIServiceCycle, AnUnchangedCycleDoesNotTellTheModelAndContainerReaders) {
    auto commands = FakeCommandRunner::install();
    ManualLocalAIService service;
    bool done = false;
    service.runCycle([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    QSignalSpy models(&service, &LocalAIService::activeModelsChanged);
    QSignalSpy containers(&service, &LocalAIService::activeVectorDBsChanged);
    QSignalSpy status(&service, &LocalAIService::statusChanged);
    for (int cycle = 0; cycle < 3; ++cycle) {
        done = false;
        service.runCycle([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    EXPECT_EQ(models.count(), 0);
    EXPECT_EQ(containers.count(), 0);
    EXPECT_EQ(status.count(), 0);
    EXPECT_EQ(service.activeModels().size(), 2);
    EXPECT_EQ(service.activeVectorDBs().size(), 2);
}

TEST(LocalAIServiceCycle, SlowServerCycleStillRunsEveryStageAndCyclesOverlap) {
    auto commands = FakeCommandRunner::install();
    FakeModelServer server;
    ASSERT_TRUE(server.start());
    server.setPersistentScript(ServerScript::silent());
    ManualLocalAIService service;
    service.setDemoMode(false);
    service.modelServer().setBaseUrl(server.baseUrl());

    // The client's time limits run on a manual clock: the first request is
    // still waiting, however slow the machine, until the test says a second
    // has passed.
    ManualDelays clock;

    QStringList stages;
    QObject::connect(&service, &LocalAIService::cycleStageStarted, [&](const QString& s) { stages << s; });
    int finished = 0;
    service.runCycle([&] { ++finished; });
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    // A second cycle starts while the first still waits for the server.
    service.runCycle([&] { ++finished; });
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2; }));
    EXPECT_EQ(stages, (QStringList{"updateModels", "updateModels"}));
    EXPECT_EQ(finished, 0);
    // Each request waits one second for its answer.
    EXPECT_EQ(clock.requested(), (std::vector<int>{1000, 1000}));
    clock.advance(999);
    EXPECT_EQ(clock.pendingCount(), 2);
    EXPECT_EQ(finished, 0);

    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return finished == 2; }));
    // Both cycles run every later stage in order; they may interleave where
    // one waits (for the server, or for the container engine's answer).
    const QStringList order{"checkAndApplyAutoSuspend", "scanVectorDatabases", "scanOrphanedCompanions",
                            "scanLocalPorts", "scanModelCache", "applyBatteryShieldMode"};
    ASSERT_EQ(stages.size(), 2 + 2 * order.size()) << stages.join(' ').toStdString();
    const QStringList later = stages.mid(2);
    for (qsizetype k = 0; k < order.size(); ++k) {
        const qsizetype first = later.indexOf(order[k]);
        const qsizetype second = later.indexOf(order[k], first + 1);
        ASSERT_GE(first, 0) << order[k].toStdString();
        ASSERT_GT(second, first) << order[k].toStdString();
        if (k > 0) {
            EXPECT_LT(later.indexOf(order[k - 1]), first) << stages.join(' ').toStdString();
            EXPECT_LT(later.indexOf(order[k - 1], later.indexOf(order[k - 1]) + 1), second)
                << stages.join(' ').toStdString();
        }
    }
    EXPECT_EQ(service.status(), OllamaStatus::Offline);
}

TEST(LocalAIServiceCycle, SharedInstancePollsAtOnceThenEveryTwoSeconds) {
    auto commands = FakeCommandRunner::install();
    EXPECT_FALSE(LocalAIService::hasShared());
    LocalAIService& service = LocalAIService::shared();
    EXPECT_EQ(&service, &LocalAIService::shared());
    EXPECT_TRUE(LocalAIService::hasShared());
    int cycles = 0;
    // The shared service outlives this test: the counter's connection ends with it.
    QObject scope;
    QObject::connect(&service, &LocalAIService::cycleFinished, &scope, [&] { ++cycles; });
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(waitUntil([&] { return cycles == 1; }, 1900));
    EXPECT_LT(t.elapsed(), 1900);  // the immediate cycle, not a tick
    EXPECT_EQ(service.status(), OllamaStatus::Active);
    ASSERT_TRUE(waitUntil([&] { return cycles == 2; }, 3500));
    EXPECT_GE(t.elapsed(), 1800);
}
