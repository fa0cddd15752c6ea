#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>

namespace sorvanite::test {

// Runs `work` in a forked child whose files may not grow past `limitBytes` (RLIMIT_FSIZE, with
// SIGXFSZ ignored, so a write past the limit fails with EFBIG instead of ending the child) and
// returns the text `work` returned; none when the child did not finish. Root is bound by this
// limit like everyone else, so it makes a write fail where a read-only folder would not.
std::optional<std::string> runWithFileSizeLimit(rlim_t limitBytes, const std::function<std::string()>& work);

} // namespace sorvanite::test
