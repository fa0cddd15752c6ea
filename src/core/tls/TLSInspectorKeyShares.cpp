#include "crypto/MlKem.h"
#include "crypto/X25519.h"
#include "tls/TLSInspector.h"

namespace sorvanite {
namespace {

TLSInspectorError fromCrypto(const CryptoError& error)
{
    return {"CryptoError", static_cast<int>(error.code), error.message};
}

} // namespace

std::expected<ClientHelloBuilder::KeyShares, TLSInspectorError> TLSInspector::generateKeyShares()
{
    // The ML-KEM-768 key, then the X25519 key. The private halves (the
    // decapsulation key, the seed, the X25519 scalar) are SecureBytes and are cleansed when the
    // pairs go out of scope at the end of this function.
    auto mlkem = MlKem768::generateKeyPair();
    if (!mlkem)
        return std::unexpected(fromCrypto(mlkem.error()));
    auto x25519 = X25519::generateKeyPair();
    if (!x25519)
        return std::unexpected(fromCrypto(x25519.error()));
    return ClientHelloBuilder::KeyShares{mlkem->encapsulationKey.bytes(), x25519->publicKey};
}

} // namespace sorvanite
