#pragma once

#include <cstdint>
#include <string>

namespace sorvanite {

// A file's size as the downloads list shows it: decimal multiples (1 KB = 1,000 bytes), "Zero KB"
// for nothing, whole bytes below a kilobyte ("1 byte", "999 bytes"), then no decimals for KB, one
// for MB and two from GB on, trailing zeros dropped ("2 KB", "1.5 MB", "1.23 GB", "1 MB").
// A negative count reads as zero.
std::string downloadsFileSizeText(std::int64_t byteCount);

} // namespace sorvanite
