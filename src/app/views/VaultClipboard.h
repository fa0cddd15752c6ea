#pragma once

#include "presenters/VaultPasteboard.h"

namespace sorvanite {

// The clipboard of the default display.
class VaultClipboard final : public VaultPasteboard {
public:
    void setString(std::string_view text) override;
};

} // namespace sorvanite
