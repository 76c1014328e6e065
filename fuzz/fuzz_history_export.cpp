// The history export's CSV text from any figures (NaN, infinities, huge
// values) and any moment.
#include "fuzz_support.h"
#include "services/HistoryExport.h"


#include <cstring>

VIGIL_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(qint64)) return 0;
    qint64 ms = 0;
    std::memcpy(&ms, data, sizeof ms);
    data += sizeof ms;
    size -= sizeof ms;
    QList<double> history;
    for (; size >= sizeof(double); data += sizeof(double), size -= sizeof(double)) {
        double v = 0;
        std::memcpy(&v, data, sizeof v);
        history.append(v);
    }
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms % (qint64(400) * 365 * 24 * 3600 * 1000), Qt::UTC);
    vigil::HistoryExport::csvText(history, at);
    vigil::HistoryExport::fileName(at);
    return 0;
}
