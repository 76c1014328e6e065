#pragma once
// The rule-based local co-pilot.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace vigil {

class AIService : public QObject {
    Q_OBJECT
public:
    static AIService& shared();

    // Explains one process by name. Waits 0.5 s, then asks whatis; the answer
    // (never empty) is delivered on the main thread to done, unless context
    // has been destroyed by then.
    void explainProcess(const QString& processName, QObject* context, std::function<void(QString)> done);

    // The synchronous part of the explanation (after the wait).
    QString explainProcessNow(const QString& processName);

    int explainDelayMs() const { return m_explainDelayMs; }
    void setExplainDelayMs(int ms) { m_explainDelayMs = ms; }

protected:
    explicit AIService(QObject* parent = nullptr);

private:
    int m_explainDelayMs = 500;
};

}  // namespace vigil
