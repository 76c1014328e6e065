// A hand-edited settings file: every known key read in every typed way.
#include "core/settings.h"
#include "fuzz_support.h"

VIGIL_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A new name each time: settings objects in one process share what they read.
    static int round = 0;
    const QString path = vigil::fuzz::scratch() + QStringLiteral("/settings-%1.ini").arg(++round);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QString aside;
    {
        vigil::Settings settings(path);
        for (const auto& d : vigil::Settings::definitions()) {
            settings.boolValue(d.key);
            settings.intValue(d.key);
            settings.doubleValue(d.key);
            settings.stringValue(d.key);
        }
        aside = settings.movedAsidePath();  // an input over the size limit is not read
    }
    QFile::remove(path);
    if (!aside.isEmpty()) QFile::remove(aside);
    return 0;
}
