#pragma once

#include "support/NodeBinary.h"
#include "base/Bytes.h"
#include "support/PeerProcess.h"
#include "support/ScriptedTcpServer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sorvanite::test {

// The certificates of the TLS tests, made once per test process by tests/peers/make-test-pki.sh.
struct TestPKI {
    std::filesystem::path folder;
    std::filesystem::path caCertificate;
    std::filesystem::path leafCertificate, leafKey;             // CN=localhost, localhost and 127.0.0.1
    std::filesystem::path wrongHostCertificate, wrongHostKey;   // CN=wrong.example
    std::filesystem::path selfSignedCertificate, selfSignedKey; // CN=localhost, not from the CA
    std::filesystem::path noSubjectCertificate, noSubjectKey;   // empty subject, IP 127.0.0.1 only
};

const TestPKI& testPKI();

// Makes the test CA the only trusted root for TLS clients created afterwards (SSL_CERT_FILE).
void trustTestCA();

// The absolute path of a peer program; throws (failing the test) when it is not installed.
std::filesystem::path requireProgram(std::string_view name);
std::filesystem::path peersFolder();

// A peer listening on 127.0.0.1:port, stopped when the object goes away.
struct LoopbackPeer {
    std::unique_ptr<PeerProcess> process;
    std::uint16_t port = 0;
};

// Node's tls.createServer with `ecdhCurve` = groups (for example "X25519MLKEM768").
LoopbackPeer startNodeServer(const std::string& groups, std::string minVersion = "TLSv1.3");
// openssl s_server on a port of its choosing with the test leaf and `arguments`.
LoopbackPeer startOpenSslServer(std::vector<std::string> arguments);
LoopbackPeer startOpenSslServer(std::vector<std::string> arguments, const std::filesystem::path& certificate,
                                const std::filesystem::path& key);
// gnutls-serv with the test leaf and the priority string.
LoopbackPeer startGnutlsServer(const std::string& priority);
// microsocks on 127.0.0.1.
LoopbackPeer startMicrosocks();

// A scripted server's part: reads one TLS record (the hello), answers `answer` and waits for the
// client to close.
ScriptedTcpServer::Handler answeringOneHello(Bytes answer);

} // namespace sorvanite::test
