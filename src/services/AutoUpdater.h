#pragma once
// Asks the update-information endpoint whether a newer Vigilometer exists and
// publishes the answer field by field. Runs only when asked (the Settings
// page's "Check for Updates"); never downloads or installs anything: a newer
// release only leaves its download address, which must be https.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace vigil {

// Compares two version texts from the left: runs of decimal digits by their
// numeric value (any length, no overflow), every other character by itself;
// when one text ends while equal to the start of the other, the shorter is
// the smaller. Returns -1, 0 or 1. So "1.10" > "1.9" and "1.0.0" > "1.0".
int compareVersionText(const QString& a, const QString& b);

class AutoUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)
    Q_PROPERTY(bool hasChecked READ hasChecked NOTIFY hasCheckedChanged)
public:
    static constexpr int DefaultTimeoutMs = 6000;
    // Answers longer than this are not read to the end and count as unparsable.
    static constexpr qint64 MaxAnswerBytes = 64 * 1024;
    static inline const QString EndpointPath = QStringLiteral("/api/vigilometer-version");

    // The process-wide checker on the default endpoint.
    static AutoUpdater& shared();

    // endpointBase: scheme and host (and port) the path is appended to; https,
    // or plain http to a loopback host (the tests' local servers);
    // runningVersion: this build's version ("1.0.0" when empty).
    AutoUpdater(const QString& endpointBase, int timeoutMs, const QString& runningVersion, QObject* parent = nullptr);

    // $VIGILOMETER_UPDATE_URL when set, else the build's default. Either must
    // be https: anything else is refused with a console line and gives an
    // empty base, so a check ends with "Invalid update server URL".
    static QString defaultEndpointBase();
    // The version this build was made as ("1.0.0" when the build gave none).
    static QString buildVersion();

    QUrl endpointUrl() const;
    QString runningVersion() const { return m_runningVersion; }
    int timeoutMs() const { return m_timeoutMs; }

    bool isChecking() const { return m_isChecking; }
    std::optional<QString> latestVersion() const { return m_latestVersion; }
    std::optional<QUrl> downloadURL() const { return m_downloadURL; }
    std::optional<QString> releaseNotes() const { return m_releaseNotes; }
    bool updateAvailable() const { return m_updateAvailable; }
    bool hasChecked() const { return m_hasChecked; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }

    // Starts a check unless one runs (then returns at once and changes
    // nothing). The outcome arrives through the fields; checkFinished() follows.
    void checkForUpdates();

signals:
    void isCheckingChanged();
    void latestVersionChanged();
    void downloadURLChanged();
    void releaseNotesChanged();
    void updateAvailableChanged();
    void hasCheckedChanged();
    void errorMessageChanged();
    // A started check has published its outcome.
    void checkFinished();

private:
    void finish(QNetworkReply* reply);
    void publishAnswer(const QByteArray& body);
    void setChecking(bool checking);
    void setErrorMessage(const std::optional<QString>& message);
    void endCheck();

    QString m_endpointBase;
    int m_timeoutMs;
    QString m_runningVersion;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    bool m_oversize = false;

    bool m_isChecking = false;
    std::optional<QString> m_latestVersion;
    std::optional<QUrl> m_downloadURL;
    std::optional<QString> m_releaseNotes;
    bool m_updateAvailable = false;
    bool m_hasChecked = false;
    std::optional<QString> m_errorMessage;
};

}  // namespace vigil
