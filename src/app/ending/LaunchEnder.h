#pragma once

#include "base/FileDescriptor.h"
#include "ending/LaunchEnd.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sorvanite {

// The launch's ender (LaunchEnd), made ready while the launch starts, so that an end at once only
// replaces the process image: from any thread, while the others run on, with calls that are safe
// in a signal handler (no allocation, no lock). The ender is opened beside the running executable
// then, and runs as it was even if a build replaces it meanwhile.
class LaunchEnder {
    struct PassKey {};

public:
    LaunchEnder(PassKey, FileDescriptor program, const LaunchEnd& end);

    // The ender beside the running executable, for `end`; none when there is no ender to run.
    static std::unique_ptr<LaunchEnder> prepare(const LaunchEnd& end);
    // The ender in `folder`, for `end`; none when there is none there.
    static std::unique_ptr<LaunchEnder> prepareIn(const std::filesystem::path& folder, const LaunchEnd& end);

    // Replaces the process image with the ender's, which ends the launch; returns only when that
    // fails (the caller then ends the launch itself).
    void handOver() const;

private:
    FileDescriptor m_program;
    std::vector<std::string> m_arguments;
    std::vector<std::string> m_environment;
    std::vector<char*> m_argumentPointers;
    std::vector<char*> m_environmentPointers;
};

} // namespace sorvanite
