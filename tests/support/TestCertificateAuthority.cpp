#include "support/TestCertificateAuthority.h"

#include "support/Subprocess.h"

#include <fstream>
#include <stdexcept>

namespace sorvanite::test {
namespace {

void openssl(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{"openssl"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    if (runProcess(command).exitCode != 0)
        throw std::runtime_error("openssl " + arguments.front() + " failed");
}

} // namespace

TestCertificateAuthority::TestCertificateAuthority()
    : m_caFile(m_folder.path() / "ca.pem")
    , m_serverCertificate(m_folder.path() / "server.pem")
    , m_serverKey(m_folder.path() / "server.key")
{
    auto caKey = m_folder.path() / "ca.key";
    auto request = m_folder.path() / "server.csr";
    auto extensions = m_folder.path() / "server.ext";
    std::ofstream(extensions) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                 "basicConstraints=critical,CA:FALSE\n"
                                 "extendedKeyUsage=serverAuth\n";
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             caKey, "-out", m_caFile, "-days", "2", "-subj", "/CN=Sorvanite Test CA", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", m_serverKey,
             "-out", request, "-subj", "/CN=127.0.0.1"});
    openssl({"x509", "-req", "-in", request, "-CA", m_caFile, "-CAkey", caKey, "-CAcreateserial", "-out",
             m_serverCertificate, "-days", "2", "-extfile", extensions});
}

} // namespace sorvanite::test
