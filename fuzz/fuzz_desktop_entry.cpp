// A desktop entry file (application folders, autostart).
#include "fuzz_support.h"
#include "platform/desktop_entry.h"

VIGIL_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = vigil::fuzz::scratch() + QStringLiteral("/entry.desktop");
    QFile::remove(path);
    {
        // The inner scope closes the file, flushing what was written, before readMainGroup opens
        // the same path; if it cannot be opened, the input is skipped.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    vigil::desktop::readMainGroup(path);
    return 0;
}
