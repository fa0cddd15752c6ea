/*
 * Splits what is seen of each change between two members: m_edit gathers the parts that were set,
 * m_choices how switches and enumerations moved. note() feeds both from the same runs, and
 * appliedTo() replays both on the stored record.
 */
#include "settings/PendingSettingsChanges.h"

namespace sorvanite {

std::vector<PendingSettingsChanges::Run> PendingSettingsChanges::runOnUnlike(const Change& change,
                                                                            const AppSettings& current) const
{
    std::vector<Run> runs;
    for (std::size_t variant = 1; variant <= SettingsEdit::unlikeVariants(); ++variant) {
        AppSettings unlike = m_edit.unlike(current, variant);
        AppSettings changed = unlike;
        change(changed);
        runs.emplace_back(std::move(unlike), std::move(changed));
    }
    return runs;
}

void PendingSettingsChanges::note(const AppSettings& before, const AppSettings& after, std::vector<Run> unlikeRuns)
{
    unlikeRuns.emplace_back(before, after);
    for (const auto& [unlike, changed] : unlikeRuns)
        m_edit.add(SettingsEdit::between(unlike, changed));
    m_choices.add(unlikeRuns);
}

void PendingSettingsChanges::noteReset()
{
    // clear() also lowers m_reset, so it has to come before the flag is raised.
    clear();
    m_reset = true;
}

bool PendingSettingsChanges::empty() const
{
    return !m_reset && m_edit.empty();
}

void PendingSettingsChanges::clear()
{
    m_reset = false;
    m_edit = SettingsEdit();
    m_choices.clear();
}

AppSettings PendingSettingsChanges::appliedTo(const AppSettings& stored, const AppSettings& current) const
{
    // After a reset, the record in memory is the defaults with the later changes made to them.
    if (m_reset)
        return current;
    // The order matters: m_edit first copies values from memory, then m_choices overwrites the
    // choice fields whose outcome follows from the stored value.
    return m_choices.appliedTo(m_edit.appliedTo(stored, current), stored);
}

} // namespace sorvanite
