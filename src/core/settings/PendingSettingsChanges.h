#pragma once

#include "settings/AppSettings.h"
#include "settings/SettingsEdit.h"

#include <functional>

namespace sorvanite {

// The changes the user made to the settings while the stored record could not be read, noted
// part by part, so that they can be made again to that record once it reads, and nothing else of
// it is replaced. Each part a change set takes the state it has in the record in memory then: a
// plain field its value, a map entry its value or its absence, a list element its presence (an
// element added is appended, once); a reset replaces the whole record.
//
// A change that sets a part to what the record in memory holds already (the defaults, while the
// stored record is unread) still sets it in the stored record: the change is made to records
// unlike the one in memory as well (see partsSetBy()), and every part it sets there is noted too.
class PendingSettingsChanges {
public:
    using Change = std::function<void(AppSettings&)>;

    // The parts `change` sets when made to records unlike `current` in every part that it holds or
    // a noted change set; to be learnt before `change` is made to `current`, so that whatever
    // `change` keeps of its own runs comes from that last one.
    SettingsEdit partsSetBy(const Change& change, const AppSettings& current) const;

    // Notes one change: `before` is the record it was made to, `after` the sanitized result, and
    // `partsSet` what partsSetBy() learnt of it.
    void note(const AppSettings& before, const AppSettings& after, const SettingsEdit& partsSet);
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
};

} // namespace sorvanite
