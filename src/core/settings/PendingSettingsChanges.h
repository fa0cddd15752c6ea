#pragma once

#include "settings/AppSettings.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace sorvanite {

// The changes the user made to the settings while the stored record could not be read, noted
// field by field, so that they can be made again to that record once it reads, and nothing else
// of it is replaced. A field the user set takes the value it has now; a map takes the entries the
// user set or removed; a list loses the elements the user removed and gains, at its end, the ones
// the user added (once); a reset replaces the whole record.
class PendingSettingsChanges {
public:
    // Notes one change: `before` is the record it was made to, `after` the sanitized result.
    void note(const AppSettings& before, const AppSettings& after);
    // Notes a reset: every field goes back to its default, whatever the stored record holds.
    void noteReset();

    bool empty() const;
    void clear();

    // `stored` with the noted changes made to it; `current` is the record in memory, which holds
    // every noted change. Not sanitized.
    AppSettings appliedTo(const AppSettings& stored, const AppSettings& current) const;

private:
    // The record before the first noted change: what the lists' additions and removals are
    // counted from.
    std::optional<AppSettings> m_base;
    bool m_reset = false;
    // Fields other than lists and maps that a change set.
    std::set<std::string, std::less<>> m_fields;
    // Per map field, the keys a change set or removed.
    std::map<std::string, std::set<std::string>, std::less<>> m_mapKeys;
};

} // namespace sorvanite
