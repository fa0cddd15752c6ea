/*
 * Answers questions about processes by reading small files under /proc afresh on each call;
 * nothing is cached, so two answers about one process may come from different moments. Parent and
 * state come from the stat file, the name and the command line from files of their own. Children
 * are found the long way round: every numeric folder name in /proc is listed, then each process is
 * asked for its parent. A read that fails gives an empty text, which becomes 0 or an empty result,
 * not an error.
 */
#include "engine/ProcessFacts.h"

#include "base/FileDescriptor.h"
#include "base/FolderNames.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace sorvanite {
namespace {

// Up to `limit` bytes of /proc/<process>/<file>; empty when it cannot be read.
std::string procFileOf(pid_t process, const std::string& file, std::size_t limit)
{
    std::string path = "/proc/" + std::to_string(process) + "/" + file;
    FileDescriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!descriptor)
        return text;
    char buffer[4096];
    // Reading goes on until the end, an error or the limit. The last block may overshoot the limit
    // by up to 4095 bytes, which the resize below cuts off.
    while (text.size() < limit) {
        ssize_t got = ::read(descriptor.get(), buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

// The fields of /proc/<process>/stat after the name: "state parent ...". The name may hold
// spaces and parentheses itself, so it ends at the last ')'.
std::string statFieldsOf(pid_t process)
{
    std::string text = procFileOf(process, "stat", 1024);
    auto close = text.rfind(')');
    // For "7 (a) b) S 1 ..." the last ')' is followed by a space, so two past it starts "S 1 ...".
    if (close == std::string::npos || close + 2 >= text.size())
        return {};
    return text.substr(close + 2);
}

} // namespace

pid_t ProcessFacts::parentOf(pid_t process)
{
    std::string fields = statFieldsOf(process);
    if (fields.size() < 3)
        return 0;
    pid_t parent = 0;
    // In "S 42 ..." the number starts at index 2 and the parse stops at the next space, giving 42;
    // without a number the parent stays 0.
    std::from_chars(fields.data() + 2, fields.data() + fields.size(), parent);
    return parent;
}

std::string ProcessFacts::nameOf(pid_t process)
{
    std::string name = procFileOf(process, "comm", 64);
    // The kernel ends the name with a newline, which would make a comparison with "bwrap" fail.
    if (name.ends_with('\n'))
        name.pop_back();
    return name;
}

std::string ProcessFacts::commandLineOf(pid_t process)
{
    return procFileOf(process, "cmdline", 64 * 1024);
}

char ProcessFacts::stateOf(pid_t process)
{
    std::string fields = statFieldsOf(process);
    return fields.empty() ? 0 : fields[0];
}

std::vector<pid_t> ProcessFacts::childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    for (auto [child, itsParent] : childrenOfAny(std::span(&parent, 1)))
        children.push_back(child);
    return children;
}

std::vector<std::pair<pid_t, pid_t>> ProcessFacts::childrenOfAny(std::span<const pid_t> parents)
{
    std::vector<std::pair<pid_t, pid_t>> children;
    if (parents.empty())
        return children;
    for (pid_t process : all()) {
        if (pid_t parent = parentOf(process); std::ranges::find(parents, parent) != parents.end())
            children.emplace_back(process, parent);
    }
    return children;
}

bool ProcessFacts::hasEnded(pid_t process)
{
    char state = stateOf(process);
    // An ended process keeps its /proc entry as 'Z' until its parent reaps it, so finding the
    // entry does not prove that it still runs.
    return state == 0 || state == 'Z' || state == 'X';
}

std::vector<pid_t> ProcessFacts::all()
{
    std::vector<pid_t> processes;
    FileDescriptor proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto names = proc ? folderNames(proc.get()) : std::nullopt;
    if (!names)
        return processes;
    for (const auto& name : *names) {
        pid_t process = 0;
        auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), process);
        // The whole name must be a number: "42" passes, "self" does not parse, and "4x" stops
        // before its end.
        if (error == std::errc() && end == name.data() + name.size() && process > 0 && processes.size() < 1'000'000)
            processes.push_back(process);
    }
    return processes;
}

} // namespace sorvanite
