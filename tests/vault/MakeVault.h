#pragma once

#include "vault/HxSessionVault.h"

#include <stdexcept>

namespace sorvanite::test {

// A fresh vault; key generation failing here is a broken test machine, not a test result.
inline HxSessionVault makeVault()
{
    auto vault = HxSessionVault::create();
    if (!vault)
        throw std::runtime_error(vault.error().message);
    return std::move(*vault);
}

} // namespace sorvanite::test
