/*
 * Runs the certificate script with bash when constructed, writing into a temporary folder that the
 * object owns and that goes away with it.
 */
#include "support/TestCertificateAuthority.h"

#include "support/Subprocess.h"
#include "support/TestPaths.h"

#include <stdexcept>

namespace sorvanite::test {

TestCertificateAuthority::TestCertificateAuthority()
{
    auto script = testSourceDirectory() / "peers" / "make-test-pki.sh";
    if (runProcess({"bash", script.string(), m_folder.path().string()}).exitCode != 0)
        throw std::runtime_error("tests/peers/make-test-pki.sh failed");
}

} // namespace sorvanite::test
