#pragma once

// The one way the core includes standalone Asio. The build defines ASIO_STANDALONE,
// ASIO_NO_DEPRECATED and ASIO_SEPARATE_COMPILATION for every target that links the core, and
// AsioImplementation.cpp compiles Asio's implementation once.
#include <asio.hpp>
