#pragma once

#include "support/TemporaryDirectory.h"

#include <filesystem>

namespace sorvanite::test {

// The test certificates of tests/peers/make-test-pki.sh, made afresh for one test: a throwaway
// CA and a server certificate it signed for "localhost" and 127.0.0.1. Clients trust the CA
// through SSL_CERT_FILE=caFile().
class TestCertificateAuthority {
public:
    // Throws when the certificates cannot be made.
    TestCertificateAuthority();

    std::filesystem::path caFile() const { return m_folder.path() / "ca.pem"; }
    std::filesystem::path serverCertificateFile() const { return m_folder.path() / "leaf.pem"; }
    std::filesystem::path serverKeyFile() const { return m_folder.path() / "leaf.key"; }
    // A certificate for real public names (see make-test-pki.sh), for servers that tests reach
    // through connect-to mappings.
    std::filesystem::path publicHostsCertificateFile() const { return m_folder.path() / "publichosts.pem"; }
    std::filesystem::path publicHostsKeyFile() const { return m_folder.path() / "publichosts.key"; }

private:
    TemporaryDirectory m_folder;
};

} // namespace sorvanite::test
