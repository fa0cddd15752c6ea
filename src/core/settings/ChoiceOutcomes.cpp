/*
 * Learns how each change moves the switches and enumerations, and replays that on the stored
 * record. add() builds a map from old to new case number per field, and take() chains it onto the
 * field's earlier map, so changes must be added in the order they were made.
 */
#include "settings/ChoiceOutcomes.h"

#include "settings/AppSettingsFields.h"

#include <algorithm>
#include <concepts>
#include <type_traits>

namespace sorvanite {
namespace {

template<typename T>
concept Choice = std::same_as<T, bool> || RawValueEnum<T>;

template<Choice T>
std::size_t caseOf(T value)
{
    return static_cast<std::size_t>(value);
}

template<Choice T>
T fromCase(std::size_t number)
{
    if constexpr (std::same_as<T, bool>)
        return number != 0;
    else
        return static_cast<T>(number);
}

} // namespace

void ChoiceOutcomes::add(const std::vector<Run>& runs)
{
    AppSettingsFields::forEach([&](std::string_view name, auto member) {
        using Field = std::remove_cvref_t<decltype(AppSettings().*member)>;
        if constexpr (Choice<Field>) {
            Outcome seen;
            bool runsAgree = true;
            for (const auto& [before, after] : runs) {
                const std::size_t became = caseOf(after.*member);
                // emplace() keeps the first result for a starting value. A later run that goes
                // from 1 to 2 where an earlier one went from 1 to 0 clears runsAgree.
                auto [at, inserted] = seen.emplace(caseOf(before.*member), became);
                runsAgree = runsAgree && (inserted || at->second == became);
            }
            take(name, seen, runsAgree);
        }
    });
}

// Composes the outcome of one change with the outcome of those before it.
void ChoiceOutcomes::take(std::string_view field, const Outcome& seen, bool runsAgree)
{
    // Both tests are needed: runs 0 to 0 and then 0 to 1 leave only 0 to 0 in `seen`, which looks
    // kept although the runs disagree.
    const bool kept = std::ranges::all_of(seen, [](const auto& entry) { return entry.first == entry.second; });
    if (runsAgree && kept)
        return;
    // No two neighbours with different results means one result for all: 0 to 2 and 1 to 2 is
    // constant, 0 to 1 and 1 to 0 is not.
    const bool constant = std::ranges::adjacent_find(seen, [](const auto& a, const auto& b) {
                              return a.second != b.second;
                          }) == seen.end();
    auto known = m_outcomes.find(field);
    if (!runsAgree || constant) {
        // The value in memory is the one to copy, whatever the stored record holds.
        if (known == m_outcomes.end())
            m_outcomes.emplace(std::string(field), std::nullopt);
        else
            known->second.reset();
        return;
    }
    if (known == m_outcomes.end()) {
        m_outcomes.emplace(std::string(field), seen);
        return;
    }
    // Copied from memory already: memory's value holds this change as well.
    if (!known->second)
        return;
    // Chains old to middle to new: 3 to 0 followed by 0 to 1 gives 3 to 1. An entry whose middle
    // value is not in `seen` is dropped, and appliedTo() then keeps the merged value.
    Outcome composed;
    for (const auto& [from, to] : *known->second) {
        if (auto next = seen.find(to); next != seen.end())
            composed.emplace(from, next->second);
    }
    known->second = std::move(composed);
}

void ChoiceOutcomes::clear()
{
    m_outcomes.clear();
}

AppSettings ChoiceOutcomes::appliedTo(AppSettings merged, const AppSettings& stored) const
{
    AppSettingsFields::forEach([&](std::string_view name, auto member) {
        using Field = std::remove_cvref_t<decltype(AppSettings().*member)>;
        if constexpr (Choice<Field>) {
            auto known = m_outcomes.find(name);
            if (known == m_outcomes.end() || !known->second)
                return;
            // The lookup starts from `stored`, because `merged` may already hold memory's value
            // for this field.
            if (auto became = known->second->find(caseOf(stored.*member)); became != known->second->end())
                merged.*member = fromCase<Field>(became->second);
        }
    });
    return merged;
}

} // namespace sorvanite
