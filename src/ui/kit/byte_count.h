#pragma once
// Byte counts as a short size text in the style file browsers use: decimal
// units (1 KB = 1,000 bytes), whole kilobytes, megabytes to one decimal,
// gigabytes and above to two, trailing zeros dropped.
#include <QString>

namespace vigil::kit {

// "0 bytes", "1 byte", "999 bytes", "2 KB", "1.5 MB", "12.45 GB", "2 GB".
// A negative count is written like its magnitude with a minus sign.
QString byteCountText(qint64 bytes);

}  // namespace vigil::kit
