/*
 * Gives each persona case its raw name and icon from one table indexed by the case, and turns
 * stored text or JSON back into a persona, where unmatched text yields no persona.
 */
#include "services/WorkspacePersona.h"

#include "core/settings.h"

namespace vigil {

namespace {
struct PersonaRow {
    const char* rawValue;
    const char* icon;
};
// The rows are indexed by m_case, so their order must match the case values.
constexpr PersonaRow kRows[] = {
    {"AI Engineer", "sparkles"},
    {"Software Developer", "terminal"},
    {"Content Creator", "play.rectangle"},
    {"Gamer", "gamecontroller"},
};
}  // namespace

QString WorkspacePersona::rawValue() const { return QString::fromUtf8(kRows[m_case].rawValue); }
QString WorkspacePersona::icon() const { return QString::fromUtf8(kRows[m_case].icon); }

QList<WorkspacePersona> WorkspacePersona::allCases() { return {aiEngineer, developer, creator, gamer}; }

std::optional<WorkspacePersona> WorkspacePersona::fromRawValue(const QString& text) {
    for (WorkspacePersona p : allCases())
        if (p.rawValue() == text) return p;
    return std::nullopt;
}

// A JSON value that is not a string gives nullopt and is never converted to text.
std::optional<WorkspacePersona> WorkspacePersona::decode(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    return fromRawValue(value.toString());
}

// Any stored text that matches no raw value yields aiEngineer.
WorkspacePersona WorkspacePersona::current() {
    const QString stored = Settings::shared().value(QStringLiteral("workspacePersona")).toString();
    return fromRawValue(stored).value_or(aiEngineer);
}

}  // namespace vigil
