/*
 * Starts the outside programs that the TLS tests talk to and makes the certificates they serve.
 * The Node and OpenSSL servers choose their own port and print it, so their start functions wait
 * for that line and read the port from it. The GnuTLS server and microsocks are given a port, so
 * their start functions retry with a new one when the start fails. The servers take their default
 * certificate from one shared PKI folder, made on first use.
 */
#include "tls/support/TLSPeers.h"

#include "support/LoopbackPort.h"
#include "support/MicrosocksProxy.h"
#include "support/ProcessScratchFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace sorvanite::test {
namespace {

using namespace std::chrono_literals;

struct PKIFolder {
    TestPKI pki;
    PKIFolder()
    {
        // mkdtemp replaces the six X characters inside this buffer, so the string must be writable
        // and holds the real folder name afterwards.
        std::string pattern = (processScratchFolder() / "sorvanite-pki-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        pki.folder = pattern;
        PeerProcess script(std::string("/bin/bash"), {(peersFolder() / "make-test-pki.sh").string(), pki.folder.string()});
        // Polls for at most about 10 s (1000 * 10 ms). Running out of time is not an error in
        // itself; the file check below decides.
        for (int i = 0; i < 1000 && script.isRunning(); ++i)
            std::this_thread::sleep_for(10ms);
        auto file = [&](const char* name) { return pki.folder / name; };
        pki.caCertificate = file("ca.pem");
        pki.leafCertificate = file("leaf.pem");
        pki.leafKey = file("leaf.key");
        pki.wrongHostCertificate = file("wronghost.pem");
        pki.wrongHostKey = file("wronghost.key");
        pki.selfSignedCertificate = file("selfsigned.pem");
        pki.selfSignedKey = file("selfsigned.key");
        pki.noSubjectCertificate = file("nosubject.pem");
        pki.noSubjectKey = file("nosubject.key");
        // Success is judged by this one file and not by an exit status, so the script must keep
        // writing it. The script's output goes into the exception to show the cause.
        if (!std::filesystem::exists(pki.selfSignedKey))
            throw std::runtime_error("make-test-pki.sh failed: " + script.output());
    }
    ~PKIFolder()
    {
        // The error_code overload reports file system errors instead of throwing; an exception
        // that left this destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(pki.folder, ignored);
    }
};

std::uint16_t portAfter(const std::string& log, std::string_view marker)
{
    auto at = log.find(marker);
    if (at == std::string::npos)
        return 0;
    auto digits = log.substr(at + marker.size());
    return static_cast<std::uint16_t>(std::strtoul(digits.c_str(), nullptr, 10));
}

} // namespace

const TestPKI& testPKI()
{
    // Built on the first call, once even if several threads call together, and removed from disk
    // at normal process exit. If the constructor throws, the next call tries again.
    static PKIFolder folder;
    return folder.pki;
}

// Sets both variables because OpenSSL looks in a file and in a directory; with the directory left
// at its default, the system's roots could still be accepted. Existing values are overwritten.
void trustTestCA()
{
    ::setenv("SSL_CERT_FILE", testPKI().caCertificate.c_str(), 1);
    ::setenv("SSL_CERT_DIR", testPKI().folder.c_str(), 1);
}

std::filesystem::path requireProgram(std::string_view name)
{
    auto path = findProgram(name);
    if (!path)
        throw std::runtime_error(std::string(name) + " is not installed; scripts/install-deps.sh installs every test peer");
    return *path;
}

std::filesystem::path peersFolder()
{
    return SORVANITE_PEERS_DIR;
}

LoopbackPeer startNodeServer(const std::string& groups, std::string minVersion)
{
    const auto& pki = testPKI();
    LoopbackPeer peer;
    peer.process = std::make_unique<PeerProcess>(
        nodeBinary().string(),
        std::vector<std::string>{(peersFolder() / "node-tls-server.mjs").string(), "--cert", pki.leafCertificate.string(),
                                 "--key", pki.leafKey.string(), "--groups", groups, "--minVersion", minVersion});
    auto log = peer.process->waitForOutput("LISTENING ", 20s);
    if (!log)
        throw std::runtime_error("node TLS server did not start: " + peer.process->output());
    peer.port = portAfter(*log, "LISTENING ");
    return peer;
}

LoopbackPeer startOpenSslServer(std::vector<std::string> arguments)
{
    return startOpenSslServer(std::move(arguments), testPKI().leafCertificate, testPKI().leafKey);
}

LoopbackPeer startOpenSslServer(std::vector<std::string> arguments, const std::filesystem::path& certificate,
                                const std::filesystem::path& key)
{
    // Port 0 lets the kernel pick a free port, which s_server then prints in its ACCEPT line. This
    // avoids the retries that a port chosen beforehand needs.
    std::vector<std::string> all{"s_server", "-accept", "127.0.0.1:0", "-cert", certificate.string(),
                                 "-key", key.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    LoopbackPeer peer;
    peer.process = std::make_unique<PeerProcess>(requireProgram("openssl").string(), std::move(all));
    // The marker runs up to and including the colon, so the port digits follow it directly, as
    // portAfter() expects.
    auto log = peer.process->waitForOutput("ACCEPT 127.0.0.1:", 20s);
    if (!log)
        throw std::runtime_error("openssl s_server did not start: " + peer.process->output());
    peer.port = portAfter(*log, "ACCEPT 127.0.0.1:");
    return peer;
}

LoopbackPeer startGnutlsServer(const std::string& priority)
{
    const auto& pki = testPKI();
    auto program = requireProgram("gnutls-serv");
    // Another program can take the port between freeLoopbackPort() and the server's own bind, so
    // each of the five attempts asks for a new one. A failed attempt's process is stopped when
    // `peer` goes out of scope.
    for (int attempt = 0; attempt < 5; ++attempt) {
        LoopbackPeer peer;
        peer.port = freeLoopbackPort();
        peer.process = std::make_unique<PeerProcess>(
            program.string(),
            std::vector<std::string>{"--port", std::to_string(peer.port), "--x509certfile", pki.leafCertificate.string(),
                                     "--x509keyfile", pki.leafKey.string(), "--priority", priority, "--quiet"});
        if (peer.process->waitForOutput("listening on IPv4", 20s) && waitUntilAccepting(peer.port, 5s))
            return peer;
    }
    throw std::runtime_error("gnutls-serv did not start");
}

LoopbackPeer startMicrosocks()
{
    auto program = requireProgram("microsocks");
    for (int attempt = 0; attempt < 5; ++attempt) {
        LoopbackPeer peer;
        peer.port = freeLoopbackPort();
        peer.process = std::make_unique<PeerProcess>(program.string(), MicrosocksProxy::arguments(peer.port));
        // No output is awaited here; a port that accepts connections is the sign that the proxy is
        // up.
        if (waitUntilAccepting(peer.port, 5s))
            return peer;
    }
    throw std::runtime_error("microsocks did not start");
}

ScriptedTcpServer::Handler answeringOneHello(Bytes answer)
{
    // The handler owns its copy of the answer and does not change it, so every connection gets the
    // same bytes.
    return [answer = std::move(answer)](ScriptedTcpServer::Connection& connection) {
        connection.readTLSRecord();
        connection.write(answer);
        // Keeps the connection open after the answer, so the client does not see an early end of
        // stream.
        connection.waitForClose();
    };
}

} // namespace sorvanite::test
