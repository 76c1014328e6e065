/*
 * Asks an HTTP(S) endpoint for update information and turns the JSON answer into properties with
 * change signals. checkForUpdates builds the address and starts one GET, and readyRead collects
 * the body into m_body up to MaxAnswerBytes. finish then sorts the outcome by status, transport
 * error and size, and publishAnswer checks the fields and compares versions with
 * compareVersionText. m_reply marks the one reply whose signals still count. isChecking stays true
 * from the start of a check until endCheck, which every path after it reaches.
 */
#include "services/AutoUpdater.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "core/console_line.h"

#ifndef VIGIL_APP_VERSION
// An empty build version is turned into "1.0.0" by buildVersion and by the constructor.
#define VIGIL_APP_VERSION ""
#endif
#ifndef VIGIL_UPDATE_ENDPOINT
#define VIGIL_UPDATE_ENDPOINT "https://updates.vigilometer.app"
#endif

namespace vigil {

namespace {

// Only ASCII digits start a numeric run; any other digit character is compared as a plain
// character.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Compares two runs of decimal digits by value, however long they are.
int compareDigitRuns(QStringView a, QStringView b) {
    while (a.size() > 1 && a.front() == QLatin1Char('0')) a = a.mid(1);
    while (b.size() > 1 && b.front() == QLatin1Char('0')) b = b.mid(1);
    // Leading zeros are stripped down to one digit, so the longer run is the larger number without
    // any integer conversion: "0012" becomes "12" and beats "9" on length.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // Runs of equal length order like their values under plain character comparison, e.g. "12" <
    // "19".
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// A download address the page may hand to the desktop: https with a host.
std::optional<QUrl> downloadAddress(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    // Strict parsing, the https scheme and a nonempty host are all required; anything else leaves
    // the download address unset, which publishAnswer reports as unparsable.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
    return url;
}

bool isLoopbackHost(const QString& host) {
    const QHostAddress address(host);
    return host == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
}

}  // namespace

// Example: "2.01b" against "2.1a": "2" equals "2", "." equals ".", "01" equals "1" once zeros are
// stripped, then 'b' > 'a' gives 1.
int compareVersionText(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            qsizetype ie = i, je = j;
            while (ie < a.size() && isDigit(a[ie])) ++ie;
            while (je < b.size() && isDigit(b[je])) ++je;
            // A nonzero numeric result decides. Equal runs move each index past its own digits,
            // which can differ in length, as with "01" and "1".
            if (const int c = compareDigitRuns(QStringView(a).sliced(i, ie - i), QStringView(b).sliced(j, je - j)))
                return c;
            i = ie;
            j = je;
            continue;
        }
        // A non-digit, or a digit facing a non-digit, compares by character code: "1a" against
        // "11" compares 'a' with '1'.
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // If both texts are used up they are equal; otherwise the one with characters left is larger,
    // so "1.0-beta" > "1.0".
    const bool aLeft = i < a.size(), bLeft = j < b.size();
    if (aLeft == bLeft) return 0;
    return aLeft ? 1 : -1;
}

AutoUpdater& AutoUpdater::shared() {
    // Created on first use with no parent, so it lives as long as the process.
    static AutoUpdater* instance = new AutoUpdater(defaultEndpointBase(), DefaultTimeoutMs, buildVersion());
    return *instance;
}

AutoUpdater::AutoUpdater(const QString& endpointBase, int timeoutMs, const QString& runningVersion, QObject* parent)
    : QObject(parent),
      m_endpointBase(endpointBase),
      m_timeoutMs(qMax(1, timeoutMs)),
      m_runningVersion(runningVersion.isEmpty() ? QStringLiteral("1.0.0") : runningVersion) {}

QString AutoUpdater::defaultEndpointBase() {
    const bool fromEnvironment = qEnvironmentVariableIsSet("VIGILOMETER_UPDATE_URL");
    const QString base =
        fromEnvironment ? qEnvironmentVariable("VIGILOMETER_UPDATE_URL") : QStringLiteral(VIGIL_UPDATE_ENDPOINT);
    // Only the scheme of the trimmed text is checked; the text is returned untrimmed, and
    // endpointUrl trims it again.
    if (QUrl(base.trimmed(), QUrl::StrictMode).scheme() == QLatin1String("https")) return base;
    // No plain-text fallback and no silent switch to another server: the
    // checker then reports the address as invalid and sends nothing.
    consoleLine(fromEnvironment
                    ? QStringLiteral("Update endpoint refused: VIGILOMETER_UPDATE_URL must be an https address")
                    : QStringLiteral("Update endpoint refused: the built-in address must be https"));
    // An empty base makes endpointUrl empty, and checkForUpdates reports that as an invalid
    // address.
    return QString();
}

QString AutoUpdater::buildVersion() {
    const QString v = QStringLiteral(VIGIL_APP_VERSION);
    return v.isEmpty() ? QStringLiteral("1.0.0") : v;
}

QUrl AutoUpdater::endpointUrl() const {
    QString base = m_endpointBase.trimmed();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QUrl url(base + EndpointPath, QUrl::StrictMode);
    // Plain http only to this machine: the loopback test servers.
    const bool web = url.scheme() == QLatin1String("https") ||
                     (url.scheme() == QLatin1String("http") && isLoopbackHost(url.host()));
    // The empty QUrl is the signal checkForUpdates tests for.
    if (!url.isValid() || !web || url.host().isEmpty()) return {};
    return url;
}

void AutoUpdater::setChecking(bool checking) {
    // Emits only on a real change, so listeners see each transition once.
    if (m_isChecking == checking) return;
    m_isChecking = checking;
    emit isCheckingChanged();
}

void AutoUpdater::setErrorMessage(const std::optional<QString>& message) {
    if (m_errorMessage == message) return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void AutoUpdater::endCheck() {
    setChecking(false);
    emit checkFinished();
}

void AutoUpdater::checkForUpdates() {
    // A call made while a reply is pending leaves every field untouched, and no extra
    // checkFinished is emitted.
    if (m_isChecking) return;
    setChecking(true);
    // The previous error is cleared first, so errorMessage describes only this check.
    setErrorMessage(std::nullopt);

    const QUrl url = endpointUrl();
    if (url.isEmpty()) {
        setErrorMessage(QStringLiteral("Invalid update server URL"));
        endCheck();
        return;
    }
    // Made on the first check that has a valid address and reused afterwards; this object is its
    // parent.
    if (!m_network) m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeoutMs);
    m_body.clear();
    // The body and the oversize flag carry over between checks, so both are reset for each new
    // request.
    m_oversize = false;
    QNetworkReply* reply = m_network->get(request);
    // The QPointer clears itself if the reply is deleted; the handlers compare against it so that
    // signals from an older reply are ignored.
    m_reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply != m_reply || m_oversize) return;
        // Reads at most one byte past the cap: with 65,500 bytes already held it asks for 37, and
        // holding 65,537 proves the answer too long without reading the rest.
        m_body += reply->read(MaxAnswerBytes + 1 - m_body.size());
        if (m_body.size() > MaxAnswerBytes) {
            m_oversize = true;
            // Abort closes the reply; finished still follows, and finish reports the size problem
            // through m_oversize.
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply == m_reply) finish(reply);
        // Every reply is released once it finishes, whether or not it is still the current one.
        reply->deleteLater();
    });
}

void AutoUpdater::finish(QNetworkReply* reply) {
    // Cleared first, so a late readyRead from this reply can no longer add to the body.
    m_reply.clear();
    // A reply that timed out or was aborted is closed: nothing more to read.
    if (!m_oversize && reply->isOpen()) {
        // Picks up bytes that arrived after the last readyRead, under the same cap.
        m_body += reply->read(MaxAnswerBytes + 1 - m_body.size());
        if (m_body.size() > MaxAnswerBytes) m_oversize = true;
    }
    // An HTTP error status also sets a transport error: the status is read first.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The error that the size abort causes is not a transport failure; it is reported as
    // unparsable further down.
    const bool transportFailed = reply->error() != QNetworkReply::NoError && !m_oversize;
    // No status means no HTTP response arrived at all.
    if (!status.isValid()) {
        if (transportFailed) {
            consoleLine(QStringLiteral("Auto-update check failed: ") + reply->errorString());
            setErrorMessage(QStringLiteral("Update check failed. Please check your internet connection."));
        } else {
            setErrorMessage(QStringLiteral("Invalid server response"));
        }
        endCheck();
        return;
    }
    const int code = status.toInt();
    // A status other than 200 wins over any body problem: a 404 gives "Update server returned code
    // 404".
    if (code != 200) {
        setErrorMessage(QStringLiteral("Update server returned code ") + QString::number(code));
    } else if (transportFailed) {
        // The answer broke off part way.
        consoleLine(QStringLiteral("Auto-update check failed: ") + reply->errorString());
        setErrorMessage(QStringLiteral("Update check failed. Please check your internet connection."));
    } else if (m_oversize) {
        setErrorMessage(QStringLiteral("Failed to parse update information"));
    } else {
        publishAnswer(m_body);
    }
    m_body.clear();
    endCheck();
}

void AutoUpdater::publishAnswer(const QByteArray& body) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    const QJsonObject answer = doc.object();
    const QJsonValue version = answer.value(QLatin1String("version"));
    const QJsonValue address = answer.value(QLatin1String("download_url"));
    const std::optional<QUrl> download =
        address.isString() ? downloadAddress(address.toString()) : std::optional<QUrl>();
    // Malformed JSON, a non-object, a version that is not a string, and a download_url that is
    // absent, not a string or not https all end in the same error.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject() || !version.isString() || !download) {
        setErrorMessage(QStringLiteral("Failed to parse update information"));
        return;
    }
    const QString offered = version.toString();
    // Only a strictly newer version publishes fields. An equal or older one just clears
    // updateAvailable and leaves latestVersion, downloadURL and releaseNotes as an earlier check
    // set them.
    if (compareVersionText(offered, m_runningVersion) > 0) {
        const QJsonValue notes = answer.value(QLatin1String("release_notes"));
        // Release notes that are absent or not a string become nullopt, which clears notes from an
        // earlier answer.
        const std::optional<QString> releaseNotes = notes.isString() ? std::optional(notes.toString()) : std::nullopt;
        if (m_latestVersion != offered) {
            m_latestVersion = offered;
            emit latestVersionChanged();
        }
        if (m_downloadURL != download) {
            m_downloadURL = download;
            emit downloadURLChanged();
        }
        if (m_releaseNotes != releaseNotes) {
            m_releaseNotes = releaseNotes;
            emit releaseNotesChanged();
        }
        if (!m_updateAvailable) {
            m_updateAvailable = true;
            emit updateAvailableChanged();
        }
    } else if (m_updateAvailable) {
        m_updateAvailable = false;
        emit updateAvailableChanged();
    }
    // hasChecked becomes true only after a well-formed answer; checks that fail leave it as it
    // was.
    if (!m_hasChecked) {
        m_hasChecked = true;
        emit hasCheckedChanged();
    }
}

}  // namespace vigil
