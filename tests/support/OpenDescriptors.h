#pragma once

#include <cstddef>

namespace sorvanite::test {

// How many descriptors the test process holds open now (the entries of /proc/self/fd, less the
// one the listing itself holds).
std::size_t openDescriptorCount();

} // namespace sorvanite::test
