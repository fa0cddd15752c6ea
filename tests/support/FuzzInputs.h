#pragma once

#include "base/Bytes.h"

#include <filesystem>
#include <string>
#include <vector>

namespace sorvanite::test {

// The inputs that a label's fuzz regression test replays for one target: the seeds in
// fuzz/corpus/<target> and the saved inputs in tests/data/<label>/fuzz-regressions/<target>.
std::vector<std::filesystem::path> fuzzInputs(const std::filesystem::path& corpusFolder, const std::string& label,
                                              const std::string& target);

// A whole file's bytes.
Bytes readFileBytes(const std::filesystem::path& path);

} // namespace sorvanite::test
