/*
 * Wipes a request's header values in place before they are dropped or replaced.
 */
#include "assistant/AIProviderRequest.h"

#include <openssl/crypto.h>

namespace sorvanite {

AIProviderRequest& AIProviderRequest::operator=(AIProviderRequest&& other) noexcept
{
    // Without this check, self-assignment would erase the headers it should keep.
    if (this != &other) {
        cleanseHeaders();
        m_request = std::move(other.m_request);
    }
    return *this;
}

void AIProviderRequest::cleanseHeaders()
{
    for (auto& header : m_request.headers)
        OPENSSL_cleanse(header.value.data(), header.value.size());
}

} // namespace sorvanite
