/*
 * Sorts connection errors into waiting and failed and supplies their text. The category is looked
 * at before the value, because the same number can mean different things in different categories.
 * An error from a category not tested here, such as a TLS error, counts as failed.
 */
#include "tls/ConnectionErrorMapping.h"

#include "tls/AsioConfig.h"

namespace sorvanite::ConnectionErrorMapping {

ConnectionState classify(const std::error_code& error)
{
    // Asio reports operating-system errors in a category of its own; errors built elsewhere use
    // the standard ones.
    const auto& category = error.category();
    if (category == asio::error::get_system_category() || category == std::system_category() ||
        category == std::generic_category()) {
        switch (error.value()) {
        case ECONNREFUSED:
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
        case EHOSTDOWN:
        case ETIMEDOUT:
        case EADDRNOTAVAIL:
            return ConnectionState::waiting;
        default:
            return ConnectionState::failed;
        }
    }
    // Only the resolver's netdb category is tested. Errors in Asio's separate addrinfo category,
    // such as an unknown service, fall through to failed.
    if (category == asio::error::get_netdb_category()) {
        switch (error.value()) {
        case asio::error::host_not_found:
        case asio::error::host_not_found_try_again:
        case asio::error::no_data:
            return ConnectionState::waiting;
        default:
            return ConnectionState::failed;
        }
    }
    return ConnectionState::failed;
}

std::string describe(const std::error_code& error)
{
    return error.message();
}

} // namespace sorvanite::ConnectionErrorMapping
