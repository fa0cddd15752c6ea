#pragma once

#include "vault/SecretStore.h"

namespace sorvanite {

// SecretStore over the desktop's Secret Service (GNOME Keyring, KeePassXC...) through libsecret,
// in the default collection, so items stay on this machine and are unlocked with the session.
class LibsecretSecretStore final : public SecretStore {
public:
    std::expected<std::optional<SecureBytes>, std::string> lookup(std::string_view service,
                                                                 std::string_view account) override;
    std::expected<void, std::string> add(std::string_view service, std::string_view account, ByteView secret,
                                         std::string_view label) override;
    std::expected<void, std::string> remove(std::string_view service, std::string_view account) override;
};

} // namespace sorvanite
