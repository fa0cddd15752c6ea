#pragma once

#include <filesystem>

namespace sorvanite::test {

// The folder of this test process: every temporary folder and file its tests make lives inside it,
// and TMPDIR points into it, so the temporary files of the libraries and programs under test
// (WebKit's, GLib's, a peer's) do too. It is a launch folder (PrivateTemporaryFolder) under
// TMPDIR or /tmp: it goes when the process ends, and when the process is killed instead, the next
// test process or launch removes it. A child the tests start (a death test's, a run of the test
// executable itself) finds it in the environment and works inside it as well.
//
// Made before main(), ahead of the first library that reads TMPDIR (GLib keeps the first value
// it reads).
const std::filesystem::path& processScratchFolder();

} // namespace sorvanite::test
