#pragma once

#include "settings/AppSettings.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>

namespace sorvanite {

// The parts of a settings record that a change set: plain fields whole, the entries of a map by
// key, the elements of a list by value. Made to another record, an edit gives each of its parts
// the state that part has in a source record and leaves every other part of the record alone, so
// that what the user did not touch keeps what that record holds.
class SettingsEdit {
public:
    // Every part in which the two records differ.
    static SettingsEdit between(const AppSettings& before, const AppSettings& after);

    // Takes in the parts of `other` as well.
    void add(const SettingsEdit& other);
    bool empty() const;

    // `record` with each part of the edit as `source` has it: a plain field takes its value; a map
    // entry takes its value, or goes when `source` has none; a list element goes when `source`
    // lacks it, and one `source` holds is appended (in `source`'s order) unless `record` holds it
    // already. Not sanitized.
    AppSettings appliedTo(const AppSettings& record, const AppSettings& source) const;

    // How many records unlike a given one unlike() makes: enough for every case of each
    // enumeration field to be in one of them.
    static std::size_t unlikeVariants();

    // The `variant`th record (1 to unlikeVariants()) unlike `record` in every part it holds or this
    // edit names: every plain field holds another value (each variant another one, where the
    // field's type has that many), every such map entry another value (or one where `record` has
    // none), and every list exactly the elements this edit names that `record`'s lacks. A change
    // made to these as well as to `record` shows the parts it sets to the values they have
    // already, or sets only from some values of the record: those change here.
    AppSettings unlike(const AppSettings& record, std::size_t variant) const;

private:
    // The plain fields, by name.
    std::set<std::string, std::less<>> m_fields;
    // Per map field, the keys; per list field, the elements.
    std::map<std::string, std::set<std::string>, std::less<>> m_entries;
};

} // namespace sorvanite
