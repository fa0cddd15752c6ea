#include "settings/PendingSettingsChanges.h"

#include "settings/AppSettingsFields.h"

#include <algorithm>
#include <concepts>
#include <type_traits>
#include <vector>

namespace sorvanite {
namespace {

using List = std::vector<std::string>;
using Map = std::map<std::string, std::string>;

// The keys whose entries differ between two maps: set, changed or removed.
std::set<std::string> changedKeys(const Map& before, const Map& after)
{
    std::set<std::string> keys;
    for (const auto& [key, value] : before) {
        auto found = after.find(key);
        if (found == after.end() || found->second != value)
            keys.insert(key);
    }
    for (const auto& [key, value] : after) {
        if (!before.contains(key))
            keys.insert(key);
    }
    return keys;
}

// The elements of `from` that `without` does not account for, counting repeats, in `from`'s order.
List surplus(const List& from, const List& without)
{
    List remaining = without;
    List extra;
    for (const auto& element : from) {
        auto found = std::ranges::find(remaining, element);
        if (found == remaining.end())
            extra.push_back(element);
        else
            remaining.erase(found);
    }
    return extra;
}

// `stored` without the elements removed from `base` to reach `current`, and with the ones added
// appended unless `stored` holds them already.
List mergedList(const List& stored, const List& base, const List& current)
{
    List merged = stored;
    for (const auto& removed : surplus(base, current)) {
        if (auto found = std::ranges::find(merged, removed); found != merged.end())
            merged.erase(found);
    }
    for (const auto& added : surplus(current, base)) {
        if (std::ranges::find(merged, added) == merged.end())
            merged.push_back(added);
    }
    return merged;
}

} // namespace

void PendingSettingsChanges::note(const AppSettings& before, const AppSettings& after)
{
    if (!m_base)
        m_base = before;
    AppSettingsFields::forEach([&](std::string_view name, auto member) {
        using Field = std::remove_cvref_t<decltype(before.*member)>;
        if constexpr (std::same_as<Field, List>) {
            // Counted from the base when applied.
        } else if constexpr (std::same_as<Field, Map>) {
            auto keys = changedKeys(before.*member, after.*member);
            if (!keys.empty())
                m_mapKeys[std::string(name)].insert(keys.begin(), keys.end());
        } else if (!(before.*member == after.*member)) {
            m_fields.emplace(name);
        }
    });
}

void PendingSettingsChanges::noteReset()
{
    clear();
    m_reset = true;
    m_base = AppSettings::defaults();
}

bool PendingSettingsChanges::empty() const
{
    return !m_reset && !m_base;
}

void PendingSettingsChanges::clear()
{
    m_base.reset();
    m_reset = false;
    m_fields.clear();
    m_mapKeys.clear();
}

AppSettings PendingSettingsChanges::appliedTo(const AppSettings& stored, const AppSettings& current) const
{
    // After a reset, the record in memory is the defaults with the later changes made to them.
    if (m_reset || !m_base)
        return m_reset ? current : stored;
    AppSettings merged = stored;
    AppSettingsFields::forEach([&](std::string_view name, auto member) {
        using Field = std::remove_cvref_t<decltype(current.*member)>;
        if constexpr (std::same_as<Field, List>) {
            merged.*member = mergedList(stored.*member, m_base.value().*member, current.*member);
        } else if constexpr (std::same_as<Field, Map>) {
            auto keys = m_mapKeys.find(name);
            if (keys == m_mapKeys.end())
                return;
            for (const auto& key : keys->second) {
                auto value = (current.*member).find(key);
                if (value == (current.*member).end())
                    (merged.*member).erase(key);
                else
                    (merged.*member).insert_or_assign(key, value->second);
            }
        } else if (m_fields.contains(name)) {
            merged.*member = current.*member;
        }
    });
    return merged;
}

} // namespace sorvanite
