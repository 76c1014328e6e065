/*
 * Joins the folder named by VIGIL_FIXTURES_DIR with rel by plain concatenation, adding no
 * separator.
 */
#include "support/test_env.h"

namespace vigil::test {

QString fixturePath(const QString& rel) { return QStringLiteral(VIGIL_FIXTURES_DIR) + rel; }

}  // namespace vigil::test
