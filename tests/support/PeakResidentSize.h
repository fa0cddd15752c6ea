#pragma once

#include <cstddef>

namespace sorvanite::test {

// The peak resident size of this process so far, in bytes (getrusage's ru_maxrss). A test that
// reads it before and after some work learns how far the work raised the peak. CTest runs each
// test in a process of its own, so earlier tests do not hide that rise.
std::size_t peakResidentBytes();

} // namespace sorvanite::test
