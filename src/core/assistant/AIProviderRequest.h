#pragma once

#include "base/HttpRequest.h"

namespace sorvanite {

// One request to an AI back-end, ready for HttpClient. Its header values may hold an API key, so
// they are cleansed when the request is destroyed; copies are not allowed, moves hand the one
// request over.
class AIProviderRequest {
public:
    explicit AIProviderRequest(HttpRequest request) : m_request(std::move(request)) {}
    AIProviderRequest(AIProviderRequest&& other) noexcept = default;
    AIProviderRequest& operator=(AIProviderRequest&& other) noexcept;
    AIProviderRequest(const AIProviderRequest&) = delete;
    AIProviderRequest& operator=(const AIProviderRequest&) = delete;
    ~AIProviderRequest() { cleanseHeaders(); }

    const HttpRequest& http() const { return m_request; }
    HttpRequest& http() { return m_request; }

private:
    void cleanseHeaders();

    HttpRequest m_request;
};

} // namespace sorvanite
