#pragma once

#include "support/TemporaryDirectory.h"

#include <filesystem>

namespace sorvanite::test {

// A throwaway certificate authority and one server certificate it signed, valid for
// "127.0.0.1" and "localhost", made with the openssl command for one test. Clients trust it
// through SSL_CERT_FILE=caFile().
class TestCertificateAuthority {
public:
    // Throws when openssl fails.
    TestCertificateAuthority();

    const std::filesystem::path& caFile() const { return m_caFile; }
    const std::filesystem::path& serverCertificateFile() const { return m_serverCertificate; }
    const std::filesystem::path& serverKeyFile() const { return m_serverKey; }

private:
    TemporaryDirectory m_folder;
    std::filesystem::path m_caFile;
    std::filesystem::path m_serverCertificate;
    std::filesystem::path m_serverKey;
};

} // namespace sorvanite::test
