#pragma once

#include "settings/AppSettings.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvanite {

// What the changes noted while the stored record is unread did to each choice field (a switch or
// an enumeration) whose outcome depends on the value the field had: a burn resets the wallpaper's
// style only from a custom image, a tunnel start promotes the mode it finds. The runs of each
// change (on the record in memory and on records unlike it) give such a field every value it can
// have, so for each of them the value it became is known, and the stored record's field goes the
// way its own value would have gone.
//
// A field every change left as it was is not here, and one a change set to the same value
// whatever it held is copied from the record in memory from then on (SettingsEdit does that).
// An outcome that depends on another field is beyond what the runs tell: when they disagree on a
// value the field is copied from memory too, and one the runs happen to agree on is taken as seen.
// Fields of other types (numbers, texts, lists) are never here: the runs cannot give them every
// value, and they are copied from memory as before.
class ChoiceOutcomes {
public:
    // A record before a change and after it.
    using Run = std::pair<AppSettings, AppSettings>;

    // Takes in one change, seen in `runs`.
    void add(const std::vector<Run>& runs);
    void clear();

    // `merged`, the stored record `stored` with the noted changes made to it by value from memory,
    // with each field here set to what `stored`'s value became through the changes. A value the
    // runs never gave the field keeps `merged`'s, the result in memory.
    AppSettings appliedTo(AppSettings merged, const AppSettings& stored) const;

private:
    // From each value of a field (its case number) the one it became.
    using Outcome = std::map<std::size_t, std::size_t>;

    void take(std::string_view field, const Outcome& seen, bool runsAgree);

    // Per field, its outcome so far; none once a change set it from memory's value.
    std::map<std::string, std::optional<Outcome>, std::less<>> m_outcomes;
};

} // namespace sorvanite
