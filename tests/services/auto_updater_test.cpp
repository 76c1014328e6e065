// The update checker against a loopback HTTP server: answers, failures, the
// time-out, a second call while one runs, and the version comparison.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "services/AutoUpdater.h"
#include "support/fake_model_server.h"
#include "support/test_env.h"

using namespace vigil;
using test::FakeModelServer;
using test::ServerScript;

namespace {

// Pairs a loopback server with an updater pointed at its base URL. The defaults are running
// version 1.4.2 and a 3000 ms time-out. Each Rig starts its own server, so queued replies never
// cross from one case to the next.
struct Rig {
    FakeModelServer server;
    std::unique_ptr<AutoUpdater> updater;

    explicit Rig(const QString& running = QStringLiteral("1.4.2"), int timeoutMs = 3000) {
        EXPECT_TRUE(server.start());
        updater = std::make_unique<AutoUpdater>(server.baseUrl().toString(), timeoutMs, running);
    }
    // Answers the next check with status and body and waits for its outcome.
    void check(int status, const QByteArray& body) {
        server.enqueue(ServerScript::reply(status, body));
        run();
    }
    void run() {
        // The spy is attached before the check starts, so even a finish emitted during
        // checkForUpdates itself is counted. The wait then allows up to 8 s, and the busy flag
        // must be off afterwards.
        QSignalSpy finished(updater.get(), &AutoUpdater::checkFinished);
        updater->checkForUpdates();
        EXPECT_TRUE(test::waitUntil([&] { return finished.count() > 0; }, 8000));
        EXPECT_FALSE(updater->isChecking());
    }
    QString error() const { return updater->errorMessage().value_or(QStringLiteral("<none>")); }
};

QByteArray offer(const QByteArray& version, const QByteArray& url = "https://downloads.example.com/vigil.tar.gz",
                 const QByteArray& notesJson = "\"Faster sampling.\"") {
    // Builds the answer by plain concatenation. notesJson is pasted in raw, so callers pass a
    // quoted string or any other JSON value, such as null, a number or an array.
    return "{\"version\": \"" + version + "\", \"download_url\": \"" + url + "\", \"release_notes\": " + notesJson + "}";
}

}  // namespace

TEST(VersionText, ComparesDigitRunsByValue) {
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"1.10", "1.9", 1},
        {"1.2", "1.10", -1},
        {"1.0.0", "1.0", 1},
        {"1.0", "1.0.0", -1},
        {"2.0", "2.0", 0},
        {"1.01", "1.1", 0},
        {"10", "9", 1},
        {"1.0a", "1.0b", -1},
        {"1.0-beta", "1.0", 1},
        {"", "0", -1},
        {"", "", 0},
        // Far beyond any integer type.
        {"1.123456789012345678901234567890", "1.123456789012345678901234567889", 1},
        {"99999999999999999999999999", "100000000000000000000000000", -1},
        {"v2", "v10", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersionText(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected) << c.a << " vs " << c.b;
        // Each case is also checked with its arguments swapped, which requires that swapping the
        // arguments negates the result.
        EXPECT_EQ(compareVersionText(QString::fromUtf8(c.b), QString::fromUtf8(c.a)), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(AutoUpdater, StartsIdleWithNothingKnown) {
    AutoUpdater updater(QStringLiteral("https://updates.example.com"), 6000, QString());
    EXPECT_FALSE(updater.isChecking());
    EXPECT_FALSE(updater.latestVersion());
    EXPECT_FALSE(updater.downloadURL());
    EXPECT_FALSE(updater.releaseNotes());
    EXPECT_FALSE(updater.updateAvailable());
    EXPECT_FALSE(updater.hasChecked());
    EXPECT_FALSE(updater.errorMessage());
    // No version from the build: "1.0.0".
    EXPECT_EQ(updater.runningVersion(), QStringLiteral("1.0.0"));
    EXPECT_EQ(updater.endpointUrl(), QUrl(QStringLiteral("https://updates.example.com/api/vigilometer-version")));
    // The endpoint path is appended whether or not the base ends in a slash, with no doubled
    // slash.
    EXPECT_EQ(AutoUpdater(QStringLiteral("https://u.example.com/"), 6000, {}).endpointUrl().toString(),
              QStringLiteral("https://u.example.com/api/vigilometer-version"));
    // The checker of the application waits 6 s at most.
    EXPECT_EQ(AutoUpdater::shared().timeoutMs(), 6000);
    EXPECT_EQ(AutoUpdater::buildVersion(), QStringLiteral("1.0.0"));
}

TEST(AutoUpdater, OffersANewerVersionOnly) {
    Rig rig(QStringLiteral("1.4.2"));
    rig.check(200, offer("1.4.10"));
    // value(0) yields a default request if none arrived, so the checks below fail instead of
    // reading past the end of the list.
    const test::RecordedHttpRequest request = rig.server.requests().value(0);
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.path, QByteArray("/api/vigilometer-version"));
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_EQ(rig.error(), QStringLiteral("<none>"));
    EXPECT_TRUE(rig.updater->updateAvailable());
    EXPECT_TRUE(rig.updater->hasChecked());
    EXPECT_EQ(rig.updater->latestVersion(), QStringLiteral("1.4.10"));
    EXPECT_EQ(rig.updater->downloadURL(), QUrl(QStringLiteral("https://downloads.example.com/vigil.tar.gz")));
    EXPECT_EQ(rig.updater->releaseNotes(), QStringLiteral("Faster sampling."));

    // An equal, then an older answer: no update, the earlier offer's fields stay.
    for (const QByteArray& v : {QByteArray("1.4.2"), QByteArray("1.3")}) {
        rig.check(200, offer(v, "https://other.example.com/x", "\"Other\""));
        // updateAvailable follows the latest answer, not the stored fields. It drops to false here
        // even though the kept 1.4.10 is newer than the running 1.4.2.
        EXPECT_FALSE(rig.updater->updateAvailable()) << v.constData();
        EXPECT_TRUE(rig.updater->hasChecked());
        EXPECT_EQ(rig.updater->latestVersion(), QStringLiteral("1.4.10"));
        EXPECT_EQ(rig.updater->downloadURL(), QUrl(QStringLiteral("https://downloads.example.com/vigil.tar.gz")));
        EXPECT_EQ(rig.updater->releaseNotes(), QStringLiteral("Faster sampling."));
        EXPECT_EQ(rig.error(), QStringLiteral("<none>"));
    }
}

TEST(AutoUpdater, VersionComparisonAgainstTheRunningOne) {
    const struct {
        const char* running;
        const char* offered;
        bool update;
    } cases[] = {{"1.0", "1.0.0", true}, {"1.10", "1.2", false}, {"2.0.0", "2.0.0", false}, {"1.9", "1.10", true}};
    for (const auto& c : cases) {
        Rig rig(QString::fromUtf8(c.running));
        rig.check(200, offer(c.offered));
        EXPECT_EQ(rig.updater->updateAvailable(), c.update) << c.offered << " against " << c.running;
        EXPECT_TRUE(rig.updater->hasChecked());
    }
}

TEST(AutoUpdater, NotesThatAreNoTextGiveNoNotes) {
    // Only a JSON string becomes release notes. Null, a number, an array, or a missing field leave
    // releaseNotes empty, while the offer itself still counts as an update.
    for (const QByteArray& notes : {QByteArray("null"), QByteArray("42"), QByteArray("[\"a\"]")}) {
        Rig rig;
        rig.check(200, offer("9.0", "https://downloads.example.com/v9", notes));
        EXPECT_TRUE(rig.updater->updateAvailable()) << notes.constData();
        EXPECT_FALSE(rig.updater->releaseNotes()) << notes.constData();
    }
    Rig rig;
    rig.check(200, "{\"version\": \"9.0\", \"download_url\": \"https://d.example.com/v9\"}");
    EXPECT_TRUE(rig.updater->updateAvailable());
    EXPECT_FALSE(rig.updater->releaseNotes());
}

TEST(AutoUpdater, ServerErrorsReportTheirStatusNotTheTransport) {
    Rig rig;
    rig.check(500, "{\"error\": \"boom\"}");
    EXPECT_EQ(rig.error(), QStringLiteral("Update server returned code 500"));
    EXPECT_FALSE(rig.updater->hasChecked());
    rig.check(404, "");
    EXPECT_EQ(rig.error(), QStringLiteral("Update server returned code 404"));
    // A status other than 200 that is no error for the transport.
    rig.check(204, "");
    EXPECT_EQ(rig.error(), QStringLiteral("Update server returned code 204"));
    EXPECT_FALSE(rig.updater->hasChecked());
}

TEST(AutoUpdater, UnusableAnswersFailToParse) {
    // Each body must fail parsing. version must be a string, and download_url must be a non-empty
    // https address with a host and no spaces. On failure no field is set and hasChecked stays
    // false.
    const QByteArray cases[] = {
        "{}",
        "[]",
        "not json at all",
        "",
        "{\"version\": 2, \"download_url\": \"https://d.example.com/x\"}",
        "{\"version\": \"9.0\"}",
        "{\"version\": \"9.0\", \"download_url\": \"\"}",
        "{\"version\": \"9.0\", \"download_url\": 5}",
        // Only https addresses are ever handed to the desktop.
        "{\"version\": \"9.0\", \"download_url\": \"http://d.example.com/x\"}",
        "{\"version\": \"9.0\", \"download_url\": \"file:///etc/passwd\"}",
        "{\"version\": \"9.0\", \"download_url\": \"smb://server/share/setup\"}",
        "{\"version\": \"9.0\", \"download_url\": \"vigilometer://run?x=1\"}",
        "{\"version\": \"9.0\", \"download_url\": \"https://\"}",
        "{\"version\": \"9.0\", \"download_url\": \"https://exa mple.com/x\"}",
    };
    for (const QByteArray& body : cases) {
        Rig rig;
        rig.check(200, body);
        EXPECT_EQ(rig.error(), QStringLiteral("Failed to parse update information")) << body.constData();
        EXPECT_FALSE(rig.updater->hasChecked()) << body.constData();
        EXPECT_FALSE(rig.updater->updateAvailable()) << body.constData();
        EXPECT_FALSE(rig.updater->downloadURL()) << body.constData();
    }
}

TEST(AutoUpdater, AnswersBeyondSixtyFourKibibytesAreNotRead) {
    QByteArray padding(70 * 1024, ' ');
    Rig rig;
    // A body of over 70 KiB is rejected with the parse-failure text, even though its JSON would
    // otherwise be valid.
    rig.check(200, "{\"version\": \"9.0\", \"download_url\": \"https://d.example.com/x\"" + padding + "}");
    EXPECT_EQ(rig.error(), QStringLiteral("Failed to parse update information"));
    EXPECT_FALSE(rig.updater->updateAvailable());

    // Just under the limit is read whole.
    QByteArray fits = "{\"version\": \"9.0\", \"download_url\": \"https://d.example.com/x\"}";
    // The padding goes right after the opening brace, so the JSON stays valid while the body
    // reaches exactly 65536 bytes. This shows the limit itself is accepted.
    fits.insert(1, QByteArray(64 * 1024 - fits.size(), ' '));
    ASSERT_EQ(fits.size(), 64 * 1024);
    rig.check(200, fits);
    EXPECT_EQ(rig.error(), QStringLiteral("<none>"));
    EXPECT_TRUE(rig.updater->updateAvailable());
}

namespace {
// Qt's own warnings while a check runs.
QStringList g_qtMessages;
// Collects Qt's log text, so the test can look for a warning from reading a reply that is already
// closed.
void recordQtMessage(QtMsgType, const QMessageLogContext&, const QString& message) { g_qtMessages << message; }
}  // namespace

TEST(AutoUpdater, ASilentServerEndsTheCheckAtTheTimeOut) {
    // A 300 ms time-out against a server that never answers. The check must end between 250 ms and
    // 3 s, print exactly one console line, and set the connection text.
    Rig rig(QStringLiteral("1.0"), 300);
    rig.server.enqueue(ServerScript::silent());
    g_qtMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordQtMessage);
    testing::internal::CaptureStdout();
    QElapsedTimer t;
    t.start();
    rig.run();
    const qint64 elapsed = t.elapsed();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GE(elapsed, 250);
    EXPECT_LT(elapsed, 3000);
    EXPECT_EQ(rig.error(), QStringLiteral("Update check failed. Please check your internet connection."));
    EXPECT_EQ(out.rfind("Auto-update check failed: ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    test::spinFor(50);  // the aborted reply is let go
    // The old handler is restored only after the spin, so warnings raised while the aborted reply
    // is released are still recorded.
    qInstallMessageHandler(previous);
    // The aborted reply is not read.
    EXPECT_TRUE(g_qtMessages.filter(QStringLiteral("device not open")).isEmpty()) << g_qtMessages.join('|').toStdString();
    EXPECT_FALSE(rig.updater->hasChecked());
    EXPECT_FALSE(rig.updater->updateAvailable());
}

// The address from the environment (and the built-in one) must be https:
// http is refused with one console line and the check then reports an invalid
// address without sending anything; an https address is taken as it is.
TEST(AutoUpdater, TheEndpointFromTheEnvironmentMustBeHttps) {
    FakeModelServer server;
    ASSERT_TRUE(server.start());
    // The variable is saved here and put back below, so other tests see the value they started
    // with.
    const QByteArray saved = qgetenv("VIGILOMETER_UPDATE_URL");
    qputenv("VIGILOMETER_UPDATE_URL", server.baseUrl().toString().toUtf8());  // http://127.0.0.1:<port>
    ASSERT_TRUE(server.baseUrl().toString().startsWith(QStringLiteral("http://127.0.0.1:")));
    testing::internal::CaptureStdout();
    // An http address from the environment is refused even on the loopback address. One console
    // line is printed and an empty base comes back.
    const QString base = AutoUpdater::defaultEndpointBase();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Update endpoint refused: VIGILOMETER_UPDATE_URL must be an https address\n");
    EXPECT_EQ(base, QString());

    // An empty base gives an invalid endpoint, so the check finishes with the invalid-address text
    // and the server records no request.
    AutoUpdater updater(base, 3000, {});
    QSignalSpy finished(&updater, &AutoUpdater::checkFinished);
    updater.checkForUpdates();
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(updater.errorMessage(), QStringLiteral("Invalid update server URL"));
    test::spinFor(50);
    EXPECT_TRUE(server.requests().isEmpty());

    // Plain http, another scheme and an empty value all get the same single refusal line.
    for (const char* refused : {"http://updates.example.com", "ftp://updates.example.com", ""}) {
        qputenv("VIGILOMETER_UPDATE_URL", refused);
        testing::internal::CaptureStdout();
        EXPECT_EQ(AutoUpdater::defaultEndpointBase(), QString()) << refused;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Update endpoint refused: VIGILOMETER_UPDATE_URL must be an https address\n");
    }
    qputenv("VIGILOMETER_UPDATE_URL", "https://mirror.example.org");
    testing::internal::CaptureStdout();
    // An https value is returned unchanged and prints nothing.
    EXPECT_EQ(AutoUpdater::defaultEndpointBase(), QStringLiteral("https://mirror.example.org"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    qputenv("VIGILOMETER_UPDATE_URL", saved);

    // Handed in directly, plain http reaches only this machine.
    EXPECT_EQ(AutoUpdater(QStringLiteral("http://updates.example.com"), 3000, {}).endpointUrl(), QUrl());
    EXPECT_EQ(AutoUpdater(QStringLiteral("http://127.0.0.1:8080"), 3000, {}).endpointUrl(),
              QUrl(QStringLiteral("http://127.0.0.1:8080/api/vigilometer-version")));
}

TEST(AutoUpdater, NoServerGivesTheConnectionText) {
    // unusedPort names a port with nothing listening, so the connection is refused. The console
    // line carries the transport's own text after the prefix.
    AutoUpdater updater(QStringLiteral("http://127.0.0.1:") + QString::number(FakeModelServer::unusedPort()), 3000, {});
    QSignalSpy finished(&updater, &AutoUpdater::checkFinished);
    testing::internal::CaptureStdout();
    updater.checkForUpdates();
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(updater.errorMessage(), QStringLiteral("Update check failed. Please check your internet connection."));
    EXPECT_EQ(out.rfind("Auto-update check failed: Connection refused", 0), 0u) << out;
}

TEST(AutoUpdater, AnInvalidEndpointIsReportedWithoutARequest) {
    for (const QString& base : {QString(), QStringLiteral("not a url"), QStringLiteral("ftp://host"), QStringLiteral("https://")}) {
        AutoUpdater updater(base, 3000, {});
        QSignalSpy checking(&updater, &AutoUpdater::isCheckingChanged);
        updater.checkForUpdates();
        // For an unusable base the error is set before checkForUpdates returns, and no request is
        // made.
        EXPECT_EQ(updater.errorMessage(), QStringLiteral("Invalid update server URL")) << base.toStdString();
        EXPECT_FALSE(updater.isChecking());
        // Even without a request, isChecking goes on and then off, so listeners always see a
        // complete check.
        EXPECT_EQ(checking.count(), 2);  // on, then off again
    }
}

TEST(AutoUpdater, ASecondCallWhileOneRunsChangesNothing) {
    Rig rig;
    // The first reply is held back 300 ms, so the two later calls land while it is still running.
    // The queued 500 must never be served, and the 7.0 answer stands.
    rig.server.enqueue(ServerScript::reply(200, offer("7.0"), 300));
    rig.server.enqueue(ServerScript::reply(500, ""));
    QSignalSpy finished(rig.updater.get(), &AutoUpdater::checkFinished);
    QSignalSpy checking(rig.updater.get(), &AutoUpdater::isCheckingChanged);
    rig.updater->checkForUpdates();
    EXPECT_TRUE(rig.updater->isChecking());
    rig.updater->checkForUpdates();
    test::spinFor(50);
    rig.updater->checkForUpdates();
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
    // Spins on after the finish, so a stray second check would have time to show up in the counts.
    test::spinFor(200);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(checking.count(), 2);
    EXPECT_EQ(rig.server.requests().size(), 1);
    EXPECT_EQ(rig.updater->latestVersion(), QStringLiteral("7.0"));
    EXPECT_EQ(rig.error(), QStringLiteral("<none>"));
}

TEST(AutoUpdater, AFailureAfterASuccessKeepsTheOutcomeAndTheNextStartClearsTheError) {
    Rig rig;
    rig.check(200, offer("1.0"));
    EXPECT_TRUE(rig.updater->hasChecked());
    EXPECT_FALSE(rig.updater->updateAvailable());
    rig.check(500, "");
    // A failed check keeps hasChecked from the earlier success.
    EXPECT_TRUE(rig.updater->hasChecked());
    EXPECT_EQ(rig.error(), QStringLiteral("Update server returned code 500"));

    // A delayed answer keeps this check running long enough to see that starting it clears the old
    // error at once, with exactly one errorMessageChanged.
    rig.server.enqueue(ServerScript::reply(200, offer("8.0"), 200));
    QSignalSpy errors(rig.updater.get(), &AutoUpdater::errorMessageChanged);
    rig.updater->checkForUpdates();
    EXPECT_TRUE(rig.updater->isChecking());
    EXPECT_EQ(rig.error(), QStringLiteral("<none>"));
    EXPECT_EQ(errors.count(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return !rig.updater->isChecking(); }));
    EXPECT_TRUE(rig.updater->updateAvailable());
    // An update found stays found when a later check fails.
    rig.check(500, "");
    // A later failure leaves updateAvailable and latestVersion as the last successful check set
    // them.
    EXPECT_TRUE(rig.updater->updateAvailable());
    EXPECT_EQ(rig.updater->latestVersion(), QStringLiteral("8.0"));
}

TEST(AutoUpdater, FieldsNotifyOnlyWhenTheyChange) {
    Rig rig;
    QSignalSpy latest(rig.updater.get(), &AutoUpdater::latestVersionChanged);
    QSignalSpy available(rig.updater.get(), &AutoUpdater::updateAvailableChanged);
    QSignalSpy checked(rig.updater.get(), &AutoUpdater::hasCheckedChanged);
    rig.check(200, offer("3.0"));
    // The second identical answer sets the same values, so each changed signal must fire once
    // only.
    rig.check(200, offer("3.0"));
    EXPECT_EQ(latest.count(), 1);
    EXPECT_EQ(available.count(), 1);
    EXPECT_EQ(checked.count(), 1);
}
