#pragma once
// The four kinds of user the dashboard is shaped for. Stored in the setting
// "workspacePersona" as its raw value (default "AI Engineer").
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace vigil {

class WorkspacePersona {
public:
    enum Case { aiEngineer, developer, creator, gamer };

    constexpr WorkspacePersona() = default;  // aiEngineer
    constexpr WorkspacePersona(Case c) : m_case(c) {}  // NOLINT: implicit on purpose

    constexpr Case value() const { return m_case; }

    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString icon() const;

    static QList<WorkspacePersona> allCases();
    static std::optional<WorkspacePersona> fromRawValue(const QString& text);

    // Encoded form: a single string holding the raw value.
    QJsonValue encode() const { return QJsonValue(rawValue()); }
    // Fails (no value) for anything but a string holding a raw value exactly.
    static std::optional<WorkspacePersona> decode(const QJsonValue& value);

    // The persona stored in the settings, the default when the stored text is no raw value.
    static WorkspacePersona current();

    friend constexpr bool operator==(WorkspacePersona a, WorkspacePersona b) { return a.m_case == b.m_case; }
    friend constexpr bool operator!=(WorkspacePersona a, WorkspacePersona b) { return a.m_case != b.m_case; }

private:
    Case m_case = aiEngineer;
};

inline size_t qHash(WorkspacePersona p, size_t seed = 0) { return ::qHash(int(p.value()), seed); }

}  // namespace vigil

Q_DECLARE_METATYPE(vigil::WorkspacePersona)
