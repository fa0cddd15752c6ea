#include "settings/PendingSettingsChanges.h"

namespace sorvanite {

SettingsEdit PendingSettingsChanges::partsSetBy(const Change& change, const AppSettings& current) const
{
    SettingsEdit parts;
    for (std::size_t variant = 1; variant <= SettingsEdit::unlikeVariants(); ++variant) {
        const AppSettings unlike = m_edit.unlike(current, variant);
        AppSettings changed = unlike;
        change(changed);
        parts.add(SettingsEdit::between(unlike, changed));
    }
    return parts;
}

void PendingSettingsChanges::note(const AppSettings& before, const AppSettings& after, const SettingsEdit& partsSet)
{
    m_edit.add(SettingsEdit::between(before, after));
    m_edit.add(partsSet);
}

void PendingSettingsChanges::noteReset()
{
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
}

AppSettings PendingSettingsChanges::appliedTo(const AppSettings& stored, const AppSettings& current) const
{
    // After a reset, the record in memory is the defaults with the later changes made to them.
    if (m_reset)
        return current;
    return m_edit.appliedTo(stored, current);
}

} // namespace sorvanite
