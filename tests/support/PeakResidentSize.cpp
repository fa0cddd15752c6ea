/*
 * Scales getrusage()'s ru_maxrss by 1024, because Linux gives that figure in kibibytes.
 */
#include "support/PeakResidentSize.h"

#include <sys/resource.h>

namespace sorvanite::test {

std::size_t peakResidentBytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

} // namespace sorvanite::test
