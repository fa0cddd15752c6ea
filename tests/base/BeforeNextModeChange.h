#pragma once

#include <filesystem>
#include <functional>

namespace sorvanite::test {

// Runs `step` once, just before the next change of a file's mode anywhere in this process (chmod
// by path or fchmod on a descriptor), then lets that change go ahead. It stands for an attacker
// who wins a race exactly between a check of a file and the change of its mode. Only one may be
// armed at a time; it is disarmed when it is destroyed, whether it ran or not.
class BeforeNextModeChange {
public:
    explicit BeforeNextModeChange(std::function<void()> step);
    ~BeforeNextModeChange();
    BeforeNextModeChange(const BeforeNextModeChange&) = delete;
    BeforeNextModeChange& operator=(const BeforeNextModeChange&) = delete;

    bool ran() const;

private:
    std::function<void()> m_step;
};

// The attacker's step: moves `folder` aside (to its name with ".moved" added) and puts a symbolic
// link to `target` in its place. It reports nothing: the caller checks what stands at `folder`.
void swapForLink(const std::filesystem::path& folder, const std::filesystem::path& target);

} // namespace sorvanite::test
