#pragma once

#include "support/TemporaryDirectory.h"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace sorvanite::test {

// A PAM service for a process started under pam_wrapper: a folder of service files of its own in
// which `name` lets exactly one account in, `user` with `password`, through pam_wrapper's
// pam_matrix module (for both authentication and the account check). The real PAM configuration
// of the machine is never read. The folder goes away with the object.
class PamWrapperService {
public:
    static constexpr const char* wrapperLibrary = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
    static constexpr const char* matrixModule = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";

    PamWrapperService(std::string name, std::string_view user, std::string_view password);

    const std::string& name() const { return m_name; }
    // The folder pam_wrapper reads the service files from.
    std::filesystem::path serviceFolder() const { return m_directory.path() / "services"; }

    // What a process must be started with for its PAM calls to go to this folder: pam_wrapper
    // preloaded and switched on. pam_wrapper opens PAM with RTLD_DEEPBIND unless told not to (its
    // version 1.1.4 reads the variable under another wrapper's name, later ones under its own;
    // both are set), which the sanitizer runtime refuses; without it, a sanitized process can
    // host pam_wrapper too.
    std::map<std::string, std::string> environment() const;

private:
    TemporaryDirectory m_directory;
    std::string m_name;
};

} // namespace sorvanite::test
