#pragma once
// Strict reading of the model server's loaded-model list (GET /api/ps).
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <optional>

#include "services/LocalAIRecords.h"

namespace vigil::OllamaResponse {

// The loaded models in the reply's order, or none when the reply is not a
// readable model list. A missing or null "models" gives an empty list.
std::optional<QList<LocalAIModel>> readLoadedModels(const QByteArray& body);

// An internet date-time such as 2024-06-04T14:38:31.837Z or
// 2024-06-04T14:38:31+02:00 (fraction of any length, offset with a colon or Z).
// Returns none for anything else.
std::optional<QDateTime> readInternetDateTime(const QString& text);

}  // namespace vigil::OllamaResponse
