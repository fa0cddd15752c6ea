/*
 * Records which parts of the settings differ between two records and replays those parts onto a
 * third. An edit holds only field names, map keys and list elements, never their values, so
 * appliedTo() needs a source record to copy from. Each operation walks AppSettingsFields and picks
 * a branch by field type at compile time: lists and maps go through m_entries, every other type
 * through m_fields. SettingsManager reaches this through its pending changes while the stored
 * record is unread.
 */
#include "settings/SettingsEdit.h"

#include "settings/AppSettingsFields.h"

#include <algorithm>
#include <concepts>
#include <limits>
#include <type_traits>
#include <vector>

namespace sorvanite {
namespace {

using List = std::vector<std::string>;
using Map = std::map<std::string, std::string>;

bool holds(const List& list, const std::string& element)
{
    return std::ranges::find(list, element) != list.end();
}

// The keys whose entries differ between two maps: set, changed or removed.
std::set<std::string> changedKeys(const Map& before, const Map& after)
{
    std::set<std::string> keys;
    for (const auto& [key, value] : before) {
        auto found = after.find(key);
        if (found == after.end() || found->second != value)
            keys.insert(key);
    }
    // Keys present in both maps were compared above, so this pass looks only for additions.
    for (const auto& [key, value] : after) {
        if (!before.contains(key))
            keys.insert(key);
    }
    return keys;
}

// The elements that one list holds and the other lacks.
std::set<std::string> changedElements(const List& before, const List& after)
{
    // Only membership counts: order and repeats are ignored, so ["a", "b"] against ["b", "a", "a"]
    // gives no change.
    std::set<std::string> elements;
    for (const auto& element : before) {
        if (!holds(after, element))
            elements.insert(element);
    }
    for (const auto& element : after) {
        if (!holds(before, element))
            elements.insert(element);
    }
    return elements;
}

// The `variant`th value (from 1) other than `value`, of the same type; an enumeration with fewer
// cases than that comes back round to its own.
template<typename T>
T another(const T& value, std::size_t variant)
{
    // Must come before the integral branch, since bool satisfies std::integral too.
    if constexpr (std::same_as<T, bool>) {
        return !value;
    } else if constexpr (RawValueEnum<T>) {
        // Relies on the cases being numbered from 0 without gaps. With 3 cases and value 2,
        // variants 1 and 2 give 0 and 1, and variant 3 gives 2 again.
        return static_cast<T>((static_cast<std::size_t>(value) + variant) % caseCount<T>());
    } else if constexpr (std::integral<T>) {
        const auto step = static_cast<T>(variant);
        // Steps down where stepping up would overflow: for a 16-bit unsigned 65535 and variant 1,
        // the limit is 65534, so the result is 65534.
        return value > std::numeric_limits<T>::max() - step ? T(value - step) : T(value + step);
    } else if constexpr (std::floating_point<T>) {
        // A large value can absorb the step: 1e300 + 1 is still 1e300, and the sign is flipped
        // instead.
        const T moved = value + T(variant);
        return moved != value ? moved : -value;
    } else if constexpr (std::same_as<T, std::string>) {
        return value + std::string(variant, '\x01');
    } else {
        // A field type with no branch above stops the build here.
        static_assert(std::same_as<T, std::optional<std::string>>);
        return value ? std::nullopt : std::optional<std::string>(std::string(variant, '\x01'));
    }
}

} // namespace

SettingsEdit SettingsEdit::between(const AppSettings& before, const AppSettings& after)
{
    SettingsEdit edit;
    AppSettingsFields::forEach([&](std::string_view name, auto member) {
        using Field = std::remove_cvref_t<decltype(before.*member)>;
        std::set<std::string> entries;
        if constexpr (std::same_as<Field, List>)
            entries = changedElements(before.*member, after.*member);
        else if constexpr (std::same_as<Field, Map>)
            entries = changedKeys(before.*member, after.*member);
        else if (!(before.*member == after.*member))
            edit.m_fields.emplace(name);
        // Fields without changed entries are left out, because empty() takes any key in m_entries
        // for a change.
        if (!entries.empty())
            edit.m_entries.emplace(std::string(name), std::move(entries));
    });
    return edit;
}

void SettingsEdit::add(const SettingsEdit& other)
{
    m_fields.insert(other.m_fields.begin(), other.m_fields.end());
    for (const auto& [name, entries] : other.m_entries)
        m_entries[name].insert(entries.begin(), entries.end());
}

bool SettingsEdit::empty() const
{
    return m_fields.empty() && m_entries.empty();
}

AppSettings SettingsEdit::appliedTo(const AppSettings& record, const AppSettings& source) const
{
    AppSettings result = record;
    AppSettingsFields::forEach([&](std::string_view name, auto member) {
        using Field = std::remove_cvref_t<decltype(record.*member)>;
        if constexpr (std::same_as<Field, List> || std::same_as<Field, Map>) {
            auto named = m_entries.find(name);
            // Leaves only this field's lambda call; the walk goes on to the next field.
            if (named == m_entries.end())
                return;
            const auto& entries = named->second;
            Field& target = result.*member;
            const Field& from = source.*member;
            if constexpr (std::same_as<Field, List>) {
                // With record [a, b, c], entries {b, d} and source [a, d], this drops b and the
                // loop below appends d, giving [a, c, d].
                std::erase_if(target, [&](const std::string& element) {
                    return entries.contains(element) && !holds(from, element);
                });
                for (const auto& element : from) {
                    // Checking the growing target also keeps an element repeated in the source
                    // from being appended twice.
                    if (entries.contains(element) && !holds(target, element))
                        target.push_back(element);
                }
            } else {
                for (const auto& key : entries) {
                    if (auto value = from.find(key); value != from.end())
                        target.insert_or_assign(key, value->second);
                    else
                        target.erase(key);
                }
            }
        } else if (m_fields.contains(name)) {
            result.*member = source.*member;
        }
    });
    return result;
}

std::size_t SettingsEdit::unlikeVariants()
{
    static const std::size_t variants = [] {
        // Starts at 1 so that fields of other types get a differing record even without
        // enumerations. An enumeration of 5 cases needs 4.
        std::size_t most = 1;
        AppSettingsFields::forEach([&](std::string_view, auto member) {
            using Field = std::remove_cvref_t<decltype(AppSettings().*member)>;
            if constexpr (RawValueEnum<Field>)
                most = std::max(most, caseCount<Field>() - 1);
        });
        return most;
    }();
    return variants;
}

AppSettings SettingsEdit::unlike(const AppSettings& record, std::size_t variant) const
{
    AppSettings result = record;
    AppSettingsFields::forEach([&](std::string_view name, auto member) {
        using Field = std::remove_cvref_t<decltype(record.*member)>;
        const Field& value = record.*member;
        Field& other = result.*member;
        if constexpr (std::same_as<Field, List> || std::same_as<Field, Map>) {
            auto named = m_entries.find(name);
            // Declared outside the conditional so that the reference below stays valid when the
            // edit names nothing here.
            const std::set<std::string> none;
            const auto& entries = named == m_entries.end() ? none : named->second;
            other.clear();
            if constexpr (std::same_as<Field, List>) {
                for (const auto& element : entries) {
                    if (!holds(value, element))
                        other.push_back(element);
                }
            } else {
                // Named keys go in empty first, then the record's own entries overwrite theirs.
                // With keys {x, y} and a record holding only x, y stays empty and x gets its value
                // with extra characters appended.
                for (const auto& key : entries)
                    other.emplace(key, std::string());
                for (const auto& [key, entry] : value)
                    other.insert_or_assign(key, another(entry, variant));
            }
        } else {
            other = another(value, variant);
        }
    });
    return result;
}

} // namespace sorvanite
