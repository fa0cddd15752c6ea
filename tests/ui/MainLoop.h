#pragma once

#include <functional>

namespace sorvanite::test {

// Runs the default GLib main context until `done()` holds; fails the test when a minute passes
// first, so that a window that never reacts cannot hang the suite.
bool iterateUntil(const std::function<bool()>& done);

} // namespace sorvanite::test
