#include "settings/AIKeySlot.h"

namespace sorvanite {
namespace {

std::string position(AIKeySlot slot) { return std::to_string(static_cast<int>(slot) + 1); }

} // namespace

std::string_view displayName(AIKeySlot slot)
{
    static constexpr std::array<std::string_view, caseCount<AIKeySlot>()> names{
        "Key #1 (Primary)", "Key #2 (Backup)", "Key #3 (Work)", "Key #4 (Personal)", "Key #5 (Alt / Free Tier)",
    };
    return names[static_cast<std::size_t>(slot)];
}

std::string shortLabel(AIKeySlot slot) { return "Key #" + position(slot); }

std::string compactBadge(AIKeySlot slot) { return "#" + position(slot); }

} // namespace sorvanite
