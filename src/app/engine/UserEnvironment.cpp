/*
 * Holds one record for the whole process: the mask and the chosen variables as they were before
 * the launch changed them. The first recordAndRestrict fills it, and the readers return copies
 * under the same lock. Without a record the mask is asked of the kernel instead, with 022 as the
 * last resort.
 */
#include "engine/UserEnvironment.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sys/stat.h>

namespace sorvanite {
namespace {

struct UserRecord {
    std::mutex lock;
    bool recorded = false;
    mode_t mask = 022;
    std::vector<UserEnvironment::Variable> variables;
};

UserRecord& userRecord()
{
    static UserRecord instance;
    return instance;
}

// The process's mask as the kernel reports it ("Umask:" of /proc/self/status), read without
// changing it: another thread may be creating a file at this moment.
std::optional<mode_t> processMask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    for (int lines = 0; lines < 64 && std::getline(status, line); ++lines) {
        constexpr std::string_view key = "Umask:";
        if (!line.starts_with(key))
            continue;
        std::string_view digits(line);
        digits.remove_prefix(key.size());
        while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t'))
            digits.remove_prefix(1);
        unsigned value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 8);
        // The digits are octal: "0022" reads as 022, which is 18 in decimal.
        if (error != std::errc() || value > 0777)
            return std::nullopt;
        return static_cast<mode_t>(value);
    }
    return std::nullopt;
}

} // namespace

void UserEnvironment::recordAndRestrict(std::span<const std::string_view> names, mode_t launchMask)
{
    auto& state = userRecord();
    std::lock_guard guard(state.lock);
    // umask sets the new mask and returns the old one in a single call. On a later call the old
    // one is the browser's own mask, so it is dropped below.
    mode_t previous = ::umask(launchMask);
    if (state.recorded)
        return;
    state.recorded = true;
    state.mask = previous;
    for (auto name : names) {
        std::string key(name);
        // The value is copied, as getenv's pointer may not outlive a change of the environment.
        // Null means not set and is kept apart from an empty value.
        const char* value = std::getenv(key.c_str());
        state.variables.push_back({std::move(key), value ? std::optional<std::string>(value) : std::nullopt});
    }
}

mode_t UserEnvironment::fileCreationMask()
{
    auto& state = userRecord();
    {
        // The lock covers the look at the record only and is released before the status file is
        // read.
        std::lock_guard guard(state.lock);
        if (state.recorded)
            return state.mask;
    }
    return processMask().value_or(022);
}

std::vector<UserEnvironment::Variable> UserEnvironment::variables()
{
    auto& state = userRecord();
    std::lock_guard guard(state.lock);
    return state.variables;
}

} // namespace sorvanite
