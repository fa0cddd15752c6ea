#include "engine/ProxySocketNames.h"

#include <cerrno>
#include <dlfcn.h>
#include <glib.h>
#include <mutex>
#include <string>

namespace sorvanite {
namespace {

constexpr std::size_t kReservedNamesKept = 256;

std::mutex reservedNamesLock;
std::vector<std::filesystem::path> reservedNames;

} // namespace

bool ProxySocketNames::isProxySocketName(std::string_view name)
{
    for (std::string_view prefix : {"bus-proxy-", "a11y-proxy-"}) {
        if (name.starts_with(prefix) && name.size() == prefix.size() + 6
            && name.substr(prefix.size()).find_first_of("/.") == std::string_view::npos)
            return true;
    }
    return false;
}

void ProxySocketNames::noteReserved(const char* path)
{
    std::filesystem::path reserved(path);
    if (!reserved.is_absolute() || !isProxySocketName(reserved.filename().native()))
        return;
    std::lock_guard lock(reservedNamesLock);
    if (reservedNames.size() == kReservedNamesKept)
        reservedNames.erase(reservedNames.begin());
    reservedNames.push_back(std::move(reserved));
}

std::vector<std::filesystem::path> ProxySocketNames::reservedByThisProcess()
{
    std::lock_guard lock(reservedNamesLock);
    return reservedNames;
}

} // namespace sorvanite

// GLib's g_mkstemp, as WebKit calls it to reserve a proxy socket's name: the browser's executable
// exports this one (its link options), so that the name is noted once the file is made. Every
// call goes on to GLib's own, found past this executable's.
extern "C" gint g_mkstemp(gchar* nameTemplate)
{
    using MakeTemporaryFile = gint (*)(gchar*);
    static const auto glib = reinterpret_cast<MakeTemporaryFile>(::dlsym(RTLD_NEXT, "g_mkstemp"));
    if (!glib) {
        errno = ENOSYS;
        return -1;
    }
    gint descriptor = glib(nameTemplate);
    if (descriptor >= 0)
        sorvanite::ProxySocketNames::noteReserved(nameTemplate);
    return descriptor;
}
