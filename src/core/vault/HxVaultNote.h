#pragma once

#include "base/Uuid.h"
#include "vault/HxSealedBox.h"

#include <string>

namespace sorvanite {

// One labelled note of the vault; its text is sealed, its label is not.
struct HxVaultNote {
    Uuid id;
    std::string label;
    HxSealedBox sealedBox;

    // "id" as the upper-case UUID text, "label", "sealedBox".
    nlohmann::ordered_json toJson() const;
    // All three members required; the UUID is read in either case.
    static HxVaultNote fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const HxVaultNote&) const = default;
};

} // namespace sorvanite
