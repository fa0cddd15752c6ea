#include "BeforeNextModeChange.h"

#include <atomic>
#include <cstdio>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sorvanite::test {
namespace {

// The armed step, taken by the first mode change that comes; then whether it ran.
std::atomic<std::function<void()>*> g_armed{nullptr};
std::atomic<bool> g_ran{false};

void runArmedStep()
{
    if (auto* step = g_armed.exchange(nullptr)) {
        (*step)();
        g_ran = true;
    }
}

} // namespace

BeforeNextModeChange::BeforeNextModeChange(std::function<void()> step)
    : m_step(std::move(step))
{
    g_ran = false;
    g_armed = &m_step;
}

BeforeNextModeChange::~BeforeNextModeChange()
{
    g_armed = nullptr;
}

bool BeforeNextModeChange::ran() const
{
    return g_ran;
}

void swapForLink(const std::filesystem::path& folder, const std::filesystem::path& target)
{
    std::filesystem::path aside = folder;
    aside += ".moved";
    // Never throws: it runs inside a C library call. A failed swap shows in the test's checks of
    // what stands at `folder`.
    if (::rename(folder.c_str(), aside.c_str()) == 0)
        (void)::symlink(target.c_str(), folder.c_str());
}

} // namespace sorvanite::test

// These stand in for the C library's own chmod and fchmod in the whole test program (the
// program's definitions come first when symbols are resolved), run the armed step, and then make
// the same system calls the C library would.
extern "C" int chmod(const char* path, mode_t mode) noexcept
{
    sorvanite::test::runArmedStep();
    return static_cast<int>(::syscall(SYS_fchmodat, AT_FDCWD, path, mode));
}

extern "C" int fchmod(int fd, mode_t mode) noexcept
{
    sorvanite::test::runArmedStep();
    return static_cast<int>(::syscall(SYS_fchmod, fd, mode));
}
