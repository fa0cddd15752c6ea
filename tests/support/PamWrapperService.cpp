/*
 * Writes a password file and a PAM service file that refers to it, then supplies the environment
 * that makes a process use them through pam_wrapper.
 */
#include "support/PamWrapperService.h"

#include <fstream>
#include <stdexcept>

namespace sorvanite::test {

PamWrapperService::PamWrapperService(std::string name, std::string_view user, std::string_view password)
    : m_name(std::move(name))
{
    auto passdb = m_directory.path() / "passdb";
    // The temporary stream closes at the end of this statement, so the file is written before the
    // service file names it.
    std::ofstream(passdb) << user << ":" << password << ":" << m_name << "\n";
    std::filesystem::create_directory(serviceFolder());
    std::ofstream service(serviceFolder() / m_name);
    service << "auth required " << matrixModule << " passdb=" << passdb.string() << "\n"
            << "account required " << matrixModule << " passdb=" << passdb.string() << "\n";
    // Flushing brings a failed open or write to light here.
    if (!service.flush())
        throw std::runtime_error("the PAM service file could not be written");
}

std::map<std::string, std::string> PamWrapperService::environment() const
{
    // LD_PRELOAD is read when a program starts, so these must be set before launch.
    return {
        {"LD_PRELOAD", wrapperLibrary},
        {"PAM_WRAPPER", "1"},
        {"PAM_WRAPPER_SERVICE_DIR", serviceFolder().string()},
        {"UID_WRAPPER_DISABLE_DEEPBIND", "1"},
        {"PAM_WRAPPER_DISABLE_DEEPBIND", "1"},
    };
}

} // namespace sorvanite::test
