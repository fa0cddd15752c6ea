/*
 * Streams data into one OpenSSL digest context and holds back errors until the end. After a
 * failure update() does nothing until finish() has returned the error, cleared it and restarted
 * the context.
 */
#include "crypto/Sha256.h"

#include <openssl/evp.h>

namespace sorvanite {

Sha256::Sha256()
    : m_context(EVP_MD_CTX_new())
{
    if (!m_context)
        fail("EVP_MD_CTX_new failed");
    start();
}

void Sha256::start()
{
    if (m_context && EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
        fail("SHA-256 initialisation failed");
}

void Sha256::fail(const char* context)
{
    // The first failure wins, as later ones may just follow from it.
    if (!m_error)
        m_error = CryptoError::fromOpenSsl(CryptoError::Code::libraryFailure, context);
}

void Sha256::update(ByteView data)
{
    if (m_error || data.empty())
        return;
    if (EVP_DigestUpdate(m_context.get(), data.data(), data.size()) != 1)
        fail("SHA-256 update failed");
}

CryptoResult<Sha256::Digest> Sha256::finish()
{
    Digest digest{};
    unsigned length = 0;
    if (!m_error && EVP_DigestFinal_ex(m_context.get(), digest.data(), &length) != 1)
        fail("SHA-256 finalisation failed");
    if (m_error) {
        CryptoError error = std::move(*m_error);
        // Cleared before start(), so that a failed restart is kept for the next finish() instead
        // of being wiped.
        m_error.reset();
        start();
        return std::unexpected(std::move(error));
    }
    start();
    return digest;
}

CryptoResult<Sha256::Digest> Sha256::hash(ByteView data)
{
    Sha256 hasher;
    hasher.update(data);
    return hasher.finish();
}

} // namespace sorvanite
