#pragma once

#include <filesystem>

namespace sorvanite::test {

// Node.js 24 (OpenSSL 3.5, the WHATWG URL parser) from build/peers, or $SORVANITE_NODE; throws,
// failing the test, when it is missing.
std::filesystem::path nodeBinary();

} // namespace sorvanite::test
