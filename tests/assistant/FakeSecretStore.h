#pragma once

#include "vault/SecretStore.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sorvanite::test {

// A secret store in memory that keeps the order of the operations it was asked for, and can be
// made to fail every operation.
class FakeSecretStore final : public SecretStore {
public:
    using Item = std::pair<std::string, std::string>; // service, account

    std::expected<std::optional<SecureBytes>, std::string> lookup(std::string_view service,
                                                                 std::string_view account) override
    {
        std::lock_guard lock(m_mutex);
        m_log.push_back("lookup " + std::string(service) + " " + std::string(account));
        if (m_failing)
            return std::unexpected("locked");
        auto found = m_items.find({std::string(service), std::string(account)});
        if (found == m_items.end())
            return std::optional<SecureBytes>();
        return std::optional<SecureBytes>(found->second.copy());
    }

    std::expected<void, std::string> add(std::string_view service, std::string_view account, ByteView secret,
                                         std::string_view label) override
    {
        std::lock_guard lock(m_mutex);
        m_log.push_back("add " + std::string(service) + " " + std::string(account) + " (" + std::string(label) + ")");
        if (m_failing)
            return std::unexpected("locked");
        auto [at, added] = m_items.try_emplace({std::string(service), std::string(account)}, secret);
        if (!added)
            return std::unexpected("exists");
        return {};
    }

    std::expected<void, std::string> remove(std::string_view service, std::string_view account) override
    {
        std::lock_guard lock(m_mutex);
        m_log.push_back("remove " + std::string(service) + " " + std::string(account));
        if (m_failing)
            return std::unexpected("locked");
        m_items.erase({std::string(service), std::string(account)});
        return {};
    }

    void put(std::string service, std::string account, std::string_view value)
    {
        std::lock_guard lock(m_mutex);
        m_items.insert_or_assign({std::move(service), std::move(account)}, SecureBytes(asBytes(value)));
    }

    std::optional<std::string> value(const std::string& service, const std::string& account) const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_items.find({service, account});
        if (found == m_items.end())
            return std::nullopt;
        return std::string(asText(found->second.view()));
    }

    std::size_t size() const
    {
        std::lock_guard lock(m_mutex);
        return m_items.size();
    }

    std::vector<std::string> takeLog()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_log, {});
    }

    void setFailing(bool failing)
    {
        std::lock_guard lock(m_mutex);
        m_failing = failing;
    }

private:
    mutable std::mutex m_mutex;
    std::map<Item, SecureBytes> m_items;
    std::vector<std::string> m_log;
    bool m_failing = false;
};

} // namespace sorvanite::test
