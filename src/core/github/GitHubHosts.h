#pragma once

#include <string_view>

// The outside service's host names, fixed for the whole toolkit.
namespace sorvanite::GitHubHosts {

// The site itself: repository pages and archives. A bearer token may go to it and to hosts under it.
inline constexpr std::string_view web = "github.com";
// The REST interface.
inline constexpr std::string_view api = "api.github.com";
// The mail domain under which the service hides its users' addresses.
inline constexpr std::string_view noreplyMailDomain = "users.noreply.github.com";

// Sent with every request of the toolkit.
inline constexpr std::string_view userAgent = "Sorvanite-GitHub-Research/3.0";

} // namespace sorvanite::GitHubHosts
