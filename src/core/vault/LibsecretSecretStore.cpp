/*
 * Stores secrets as items of the desktop's secret service, addressed by service and account under
 * one fixed schema. Each operation builds the same attribute table, makes a blocking libsecret
 * call and turns a reported GError into the error text of its result. Adding goes through lookup
 * first, because a plain store would replace an item with the same attributes. Results and errors
 * go into owning pointers right after the call, so the early returns release them.
 */
#include "vault/LibsecretSecretStore.h"

#include <libsecret/secret.h>
#include <memory>

namespace sorvanite {
namespace {

const SecretSchema& itemSchema()
{
    // Libsecret matches the schema name as well as the attributes when no flags are set, so
    // changing the name or an attribute would leave items already stored unfindable. The null
    // entry ends the attribute list.
    static const SecretSchema schema = {
        "com.sorvanite.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return schema;
}

// A unique_ptr runs its deleter only for a non-null pointer, so these deleters need no null check.
struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using ErrorPointer = std::unique_ptr<GError, ErrorDeleter>;

std::unique_ptr<GHashTable, HashTableDeleter> attributes(std::string_view service, std::string_view account)
{
    // The table frees its keys and values with g_free, so each one must be a heap copy of its own,
    // the constant keys included. The values are copied by length because a string_view need not
    // end in NUL.
    std::unique_ptr<GHashTable, HashTableDeleter> table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"), g_strndup(service.data(), service.size()));
    g_hash_table_insert(table.get(), g_strdup("account"), g_strndup(account.data(), account.size()));
    return table;
}

std::string describe(const GError* error, std::string_view fallback)
{
    return error && error->message ? std::string(error->message) : std::string(fallback);
}

} // namespace

std::expected<std::optional<SecureBytes>, std::string> LibsecretSecretStore::lookup(std::string_view service,
                                                                                   std::string_view account)
{
    GError* rawError = nullptr;
    auto table = attributes(service, account);
    std::unique_ptr<SecretValue, ValueDeleter> value(
        secret_password_lookupv_binary_sync(&itemSchema(), table.get(), nullptr, &rawError));
    ErrorPointer error(rawError);
    // A null value means either that no item exists or that the call failed, and only the error
    // tells the two apart, so it is checked first.
    if (error)
        return std::unexpected(describe(error.get(), "The secret service could not be asked"));
    if (!value)
        return std::optional<SecureBytes>{};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::optional<SecureBytes>(SecureBytes(ByteView(reinterpret_cast<const std::uint8_t*>(bytes), length)));
}

std::expected<void, std::string> LibsecretSecretStore::add(std::string_view service, std::string_view account,
                                                          ByteView secret, std::string_view label)
{
    // A failed lookup ends the add too, since it does not show that the name is free.
    auto existing = lookup(service, account);
    if (!existing)
        return std::unexpected(existing.error());
    if (existing->has_value())
        return std::unexpected(std::string("An item already exists"));

    // secret_value_new copies the bytes into memory libsecret clears when the value is released.
    std::unique_ptr<SecretValue, ValueDeleter> value(secret_value_new(
        reinterpret_cast<const gchar*>(secret.data()), static_cast<gssize>(secret.size()), "application/octet-stream"));
    // Libsecret wants a NUL-terminated label, which a string_view does not guarantee.
    std::string labelText(label);
    auto table = attributes(service, account);
    GError* rawError = nullptr;
    gboolean stored = secret_password_storev_binary_sync(&itemSchema(), table.get(), SECRET_COLLECTION_DEFAULT,
                                                         labelText.c_str(), value.get(), nullptr, &rawError);
    ErrorPointer error(rawError);
    if (!stored || error)
        return std::unexpected(describe(error.get(), "The secret service refused to store the item"));
    return {};
}

std::expected<void, std::string> LibsecretSecretStore::remove(std::string_view service, std::string_view account)
{
    auto table = attributes(service, account);
    GError* rawError = nullptr;
    // The ignored return value says whether an item was removed, so removing an absent item counts
    // as success and only an error fails.
    secret_password_clearv_sync(&itemSchema(), table.get(), nullptr, &rawError);
    ErrorPointer error(rawError);
    if (error)
        return std::unexpected(describe(error.get(), "The secret service could not remove the item"));
    return {};
}

} // namespace sorvanite
