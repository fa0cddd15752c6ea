#pragma once

#include "crypto/SecureBytes.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace sorvanite {

// A per-user store of small secrets, each named by a service and an account. Secrets never touch
// the disk in the clear; without a running secret service every operation fails.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The secret, or no value when there is none.
    virtual std::expected<std::optional<SecureBytes>, std::string> lookup(std::string_view service,
                                                                         std::string_view account) = 0;
    // Stores the secret when no item exists yet; fails when one does or when nothing can be stored.
    virtual std::expected<void, std::string> add(std::string_view service, std::string_view account, ByteView secret,
                                                 std::string_view label) = 0;
    virtual std::expected<void, std::string> remove(std::string_view service, std::string_view account) = 0;
};

} // namespace sorvanite
