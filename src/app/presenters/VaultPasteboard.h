#pragma once

#include <string_view>

namespace sorvanite {

// The general clipboard as the vault screen uses it: one text replaces whatever it held. The app
// implements it over the display's clipboard; tests record what was copied.
class VaultPasteboard {
public:
    virtual ~VaultPasteboard() = default;
    virtual void setString(std::string_view text) = 0;
};

} // namespace sorvanite
