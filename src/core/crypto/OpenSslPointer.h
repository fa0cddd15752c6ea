/*
 * Ties each OpenSSL object type to its free function at compile time, so an early return or
 * exception still releases the object.
 */
#pragma once

#include <memory>
#include <openssl/evp.h>
#include <openssl/kdf.h>

namespace sorvanite {

// unique_ptr ownership of OpenSSL objects, each released with its own free function.
template<auto Free>
struct OpenSslDeleter {
    // T is deduced from the pointer unique_ptr passes in, and unique_ptr does not call the deleter
    // for null.
    template<typename T>
    void operator()(T* object) const
    {
        Free(object);
    }
};

template<typename T, auto Free>
using OpenSslPointer = std::unique_ptr<T, OpenSslDeleter<Free>>;

using CipherContextPointer = OpenSslPointer<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using DigestContextPointer = OpenSslPointer<EVP_MD_CTX, EVP_MD_CTX_free>;
using KdfPointer = OpenSslPointer<EVP_KDF, EVP_KDF_free>;
using KdfContextPointer = OpenSslPointer<EVP_KDF_CTX, EVP_KDF_CTX_free>;
using KeyPointer = OpenSslPointer<EVP_PKEY, EVP_PKEY_free>;
using KeyContextPointer = OpenSslPointer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

} // namespace sorvanite
