#pragma once

#include "settings/AppSettings.h"
#include "settings/ChoiceOutcomes.h"
#include "settings/SettingsEdit.h"

#include <functional>
#include <vector>

namespace sorvanite {

// The changes the user made to the settings while the stored record could not be read, noted
// part by part, so that they can be made again to that record once it reads, and nothing else of
// it is replaced. Each part a change set takes the state it has in the record in memory then: a
// plain field its value, a map entry its value or its absence, a list element its presence (an
// element added is appended, once); a reset replaces the whole record.
//
// A change that sets a part to what the record in memory holds already (the defaults, while the
// stored record is unread) still sets it in the stored record: the change is made to records
// unlike the one in memory as well (see runOnUnlike()), and every part it sets there is noted too.
// A switch or an enumeration that a change sets from some of its values only, or to a value that
// depends on the one it had, goes in the stored record the way its stored value would have gone
// (see ChoiceOutcomes); a part of any other type takes the value it has in memory.
class PendingSettingsChanges {
public:
    using Change = std::function<void(AppSettings&)>;
    using Run = ChoiceOutcomes::Run;

    // `change` made to records unlike `current` in every part that it holds or a noted change set;
    // to be made before `change` is made to `current`, so that whatever `change` keeps of its own
    // runs comes from that last one.
    std::vector<Run> runOnUnlike(const Change& change, const AppSettings& current) const;

    // Notes one change: `before` is the record it was made to, `after` the sanitized result, and
    // `unlikeRuns` what runOnUnlike() gave.
    void note(const AppSettings& before, const AppSettings& after, std::vector<Run> unlikeRuns);
    // Notes a reset: every field goes back to its default, whatever the stored record holds.
    void noteReset();

    bool empty() const;
    void clear();

    // `stored` with the noted changes made to it; `current` is the record in memory, which holds
    // every noted change. Not sanitized.
    AppSettings appliedTo(const AppSettings& stored, const AppSettings& current) const;

private:
    bool m_reset = false;
    SettingsEdit m_edit;
    ChoiceOutcomes m_choices;
};

} // namespace sorvanite
