/*
 * Performs one blocking HTTP request with libcurl. send() first validates the request, then builds
 * the header lists, sets the options on a fresh handle and runs the transfer. Meanwhile curl calls
 * back into receiveHeader(), receiveBody() and, for loopback-only requests, openLoopbackSocket(),
 * which share one Transfer on the stack of send(). A callback that stops the transfer records the
 * reason there, because curl's own result code does not carry it; send() and kindOf() turn that
 * record into the error returned.
 */
#include "base/HttpClient.h"

#include "base/Url.h"
#include "base/WebScheme.h"

#include "crypto/SecureBytes.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <sys/socket.h>

namespace sorvanite {
namespace {

// Applies to the whole transfer: the count is not reset at a redirect, so all the responses of one
// request share it.
constexpr std::size_t kMaximumHeaderBytes = 256 * 1024;

struct EasyHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

// Header lines may carry credentials (an API key, a bearer token): they are cleansed before
// their memory goes back to the allocator.
struct HeaderListDeleter {
    void operator()(curl_slist* list) const
    {
        for (curl_slist* entry = list; entry; entry = entry->next) {
            if (entry->data)
                OPENSSL_cleanse(entry->data, std::strlen(entry->data));
        }
        curl_slist_free_all(list);
    }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// call_once makes threads that arrive together wait until the first has finished the global
// initialisation, which must come before any handle is created.
void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Folds only A to Z, so the result does not depend on the process's locale.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The characters HTTP allows in a method or a header name. Space, colon and line breaks are not
// among them, so a name cannot run over into the value or the next line.
bool isTokenCharacter(char c)
{
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
        || extra.find(c) != std::string_view::npos;
}

bool isToken(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, isTokenCharacter);
}

// A line break would begin another header line, and a NUL would cut the text short, since curl
// takes these lines as C strings.
bool isSafeHeaderValue(std::string_view text)
{
    return std::ranges::none_of(text, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Returns the first problem found, or no value when the request may be sent. It runs before any
// curl call, so a refused request opens no connection.
std::optional<HttpError> validate(const HttpRequest& request)
{
    auto invalid = [](const std::string& message) { return HttpError(HttpError::Kind::invalidRequest, message); };
    auto url = Url::parse(request.url);
    if (!url)
        return invalid("The URL \"" + request.url + "\" is not valid");
    if (!hasWebScheme(*url))
        return invalid("Only http and https URLs can be requested");
    if (!url->host())
        return invalid("The URL \"" + request.url + "\" has no host");
    if (!isToken(request.method))
        return invalid("The method \"" + request.method + "\" is not valid");
    for (const auto& header : request.headers) {
        if (!isToken(header.name) || !isSafeHeaderValue(header.value))
            return invalid("The header \"" + header.name + "\" is not valid");
    }
    // A view of the token's own memory, so the check makes no further copy of the secret.
    std::string_view token(reinterpret_cast<const char*>(request.bearerToken.data()), request.bearerToken.size());
    if (!isSafeHeaderValue(token))
        return invalid("The bearer token holds a line break or NUL");
    for (const auto& entry : request.connectTo) {
        if (entry.empty() || !isSafeHeaderValue(entry))
            return invalid("The connect-to entry \"" + entry + "\" is not valid");
    }
    // Zero must not reach curl: it reads a zero connect timeout as its default, and a zero idle or
    // total timeout as no limit at all. An absent total timeout is how a caller asks for none.
    if (request.idleTimeout.count() < 1 || request.connectTimeout.count() < 1
        || (request.totalTimeout && request.totalTimeout->count() < 1))
        return invalid("Timeouts must be positive");
    return std::nullopt;
}

// What the callbacks collect during one transfer.
struct Transfer {
    // Borrowed from the caller of send(), and set before the transfer starts, because
    // receiveBody() reads its limit and its sink.
    const HttpRequest* request = nullptr;
    HttpResponse response;
    std::size_t headerBytes = 0;
    std::size_t bodyBytes = 0;
    // This flag and the two below tell apart the reasons for which a callback stopped the
    // transfer; curl reports them all as the same write error.
    bool bodyTooLarge = false;
    bool bodyNotStored = false;
    bool headersTooLarge = false;
    std::string refusedAddress; // the first address the loopback guard refused
};

// Curl's write callback. Returning fewer bytes than were offered makes curl abort the transfer,
// which is how both failures below stop it.
std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    std::size_t length = size * count;
    // Written as a subtraction so that no sum can overflow; bodyBytes never passes the maximum, so
    // the difference is not negative. With a maximum of 10 and 8 bytes taken, a block of 3 is
    // refused whole.
    if (length > transfer.request->maximumBodyBytes - transfer.bodyBytes) {
        transfer.bodyTooLarge = true;
        return 0;
    }
    transfer.bodyBytes += length;
    // With a sink the body goes only there, and response.body stays empty. Blocks delivered before
    // a later failure have already reached the sink.
    if (transfer.request->bodySink) {
        if (!transfer.request->bodySink(std::string_view(data, length))) {
            transfer.bodyNotStored = true;
            return 0;
        }
        return length;
    }
    transfer.response.body.append(data, length);
    return length;
}

// Returns a part of the given view without copying. The line end is removed here too, since curl
// hands over header lines with their "\r\n".
std::string_view trimmedHeaderText(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Curl calls this once for each complete header line, status lines included. As with the body,
// returning 0 for a line aborts the transfer.
std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    std::size_t length = size * count;
    transfer.headerBytes += length;
    if (transfer.headerBytes > kMaximumHeaderBytes) {
        transfer.headersTooLarge = true;
        return 0;
    }
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // A new response (after a redirect or an interim 1xx): only the last one is kept.
        transfer.response.headers.clear();
        return length;
    }
    // The blank line that ends the headers, and lines without a name, are passed over. They still
    // report their full length, or curl would abort.
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return length;
    transfer.response.headers.push_back(
        {std::string(trimmedHeaderText(line.substr(0, colon))), std::string(trimmedHeaderText(line.substr(colon + 1)))});
    return length;
}

bool isLoopbackAddress(const sockaddr* address)
{
    if (address->sa_family == AF_INET) {
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(ipv4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto& ipv6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        // In a mapped address the last four bytes hold the IPv4 address, so byte 12 is its first
        // number.
        return IN6_IS_ADDR_LOOPBACK(&ipv6) || (IN6_IS_ADDR_V4MAPPED(&ipv6) && ipv6.s6_addr[12] == 127);
    }
    return false;
}

// For error texts only: the numeric address without its port, or the family's number when it is
// neither IPv4 nor IPv6.
std::string addressText(const sockaddr* address)
{
    std::array<char, INET6_ADDRSTRLEN> text{};
    const void* raw = nullptr;
    if (address->sa_family == AF_INET)
        raw = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
    else if (address->sa_family == AF_INET6)
        raw = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (!raw || !::inet_ntop(address->sa_family, raw, text.data(), text.size()))
        return "an address of family " + std::to_string(address->sa_family);
    return text.data();
}

// The loopback guard: opens the socket only for a loopback peer.
curl_socket_t openLoopbackSocket(void* context, curlsocktype purpose, curl_sockaddr* address)
{
    auto& transfer = *static_cast<Transfer*>(context);
    // This sees the address curl is about to connect to, after name resolution, so a host name
    // that resolves elsewhere is refused as well. Connections made for redirects pass through here
    // too. When a proxy is used, the address is the proxy's.
    if (purpose != CURLSOCKTYPE_IPCXN || !isLoopbackAddress(&address->addr)) {
        // Curl may try several addresses of one host; the first refused one is kept for the error
        // message.
        if (transfer.refusedAddress.empty())
            transfer.refusedAddress = addressText(&address->addr);
        return CURL_SOCKET_BAD;
    }
    // Close-on-exec keeps the connection from being inherited by programs this process starts.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Sets options in a chain and keeps the first error: after a failure the remaining calls do
// nothing, so one check of result() at the end covers them all.
class EasyOptions {
public:
    explicit EasyOptions(CURL* handle) : m_handle(handle) {}

    // curl_easy_setopt() is variadic and converts nothing, so the value must already have the type
    // the option expects: a long such as 1L, or a curl_off_t for the options ending in _LARGE.
    // This is why callers cast.
    template<typename Value>
    EasyOptions& set(CURLoption option, Value value)
    {
        if (m_result == CURLE_OK)
            m_result = curl_easy_setopt(m_handle, option, value);
        return *this;
    }

    CURLcode result() const { return m_result; }

private:
    // Borrowed: send() owns the handle and cleans it up.
    CURL* m_handle;
    CURLcode m_result = CURLE_OK;
};

// Applies the request to the handle and returns the first option error. Curl copies the strings,
// but it only keeps pointers to the lists, the transfer and the error buffer, so these must stay
// alive and in place until curl_easy_perform() returns.
CURLcode configure(CURL* handle, const HttpRequest& request, Transfer& transfer, curl_slist* headers,
                   curl_slist* connectTo, char* errorBuffer)
{
    EasyOptions options(handle);
    // Redirects are held to http and https like the first URL. Each transfer opens its own
    // connection and does not leave it for reuse. Without NOSIGNAL curl may use signals for
    // timeouts, which does not suit a threaded process. The idle timeout goes to an option that
    // counts seconds (less than 1 byte a second for that long), the other two to options in
    // milliseconds. MAXFILESIZE refuses a body whose declared length is too large; receiveBody()
    // catches one that declares none.
    options.set(CURLOPT_ERRORBUFFER, errorBuffer)
        .set(CURLOPT_URL, request.url.c_str())
        .set(CURLOPT_PROTOCOLS_STR, "http,https")
        .set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https")
        .set(CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L)
        .set(CURLOPT_MAXREDIRS, request.maximumRedirects)
        .set(CURLOPT_PROXY, request.proxy.c_str())
        .set(CURLOPT_NOPROXY, "")
        .set(CURLOPT_FORBID_REUSE, 1L)
        .set(CURLOPT_FRESH_CONNECT, 1L)
        .set(CURLOPT_NOSIGNAL, 1L)
        .set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()))
        .set(CURLOPT_LOW_SPEED_LIMIT, 1L)
        .set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.idleTimeout.count()))
        .set(CURLOPT_TIMEOUT_MS, request.totalTimeout ? static_cast<long>(request.totalTimeout->count()) : 0L)
        .set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maximumBodyBytes))
        .set(CURLOPT_ACCEPT_ENCODING, "")
        .set(CURLOPT_WRITEFUNCTION, receiveBody)
        .set(CURLOPT_WRITEDATA, &transfer)
        .set(CURLOPT_HEADERFUNCTION, receiveHeader)
        .set(CURLOPT_HEADERDATA, &transfer)
        .set(CURLOPT_HTTPHEADER, headers);
    if (connectTo)
        options.set(CURLOPT_CONNECT_TO, connectTo);
    if (request.loopbackOnly)
        options.set(CURLOPT_OPENSOCKETFUNCTION, openLoopbackSocket).set(CURLOPT_OPENSOCKETDATA, &transfer);

    // Trusted roots as OpenSSL's own clients find them: SSL_CERT_FILE and SSL_CERT_DIR replace
    // the system's bundle and folder when set (libcurl alone reads neither).
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
        options.set(CURLOPT_CAINFO, file);
    if (const char* folder = std::getenv("SSL_CERT_DIR"); folder && *folder)
        options.set(CURLOPT_CAPATH, folder);

    // Either of the two is enough to turn on proxy authentication, and Basic is the only scheme
    // allowed for it.
    if (!request.proxyUserName.empty() || !request.proxyPassword.empty()) {
        options.set(CURLOPT_PROXYUSERNAME, request.proxyUserName.c_str())
            .set(CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str())
            .set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }

    // A GET with a body does not fit here: it goes to the last branch, which sends the body and
    // names the method explicitly.
    if (request.method == "GET" && request.body.empty()) {
        options.set(CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        // Tells curl not to wait for a body, which a HEAD response announces but does not send. A
        // body in the request is left out.
        options.set(CURLOPT_NOBODY, 1L);
    } else {
        // Setting the post fields already makes the request a POST. Naming it as a custom method
        // would also force POST onto redirects where curl would otherwise change to GET.
        if (request.method != "POST")
            options.set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (!request.body.empty() || request.method == "POST") {
            // The size must be set before the copy: curl then copies exactly that many bytes,
            // where it would otherwise stop at the first NUL in the body.
            options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()))
                .set(CURLOPT_COPYPOSTFIELDS, request.body.c_str());
        }
    }
    return options.result();
}

// The callbacks' records come before curl's code, which says only that writing or connecting
// failed. Headers over the limit have no case here and come out as network.
HttpError::Kind kindOf(CURLcode code, const Transfer& transfer)
{
    if (transfer.bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return HttpError::Kind::bodyTooLarge;
    if (transfer.bodyNotStored)
        return HttpError::Kind::bodyNotStored;
    if (!transfer.refusedAddress.empty())
        return HttpError::Kind::refusedAddress;
    if (code == CURLE_OPERATION_TIMEDOUT)
        return HttpError::Kind::timedOut;
    return HttpError::Kind::network;
}

} // namespace

// Returns the first match when a header is repeated. The view points into `headers`, so it is
// valid only while that list is unchanged.
std::optional<std::string_view> findHeader(const std::vector<HttpHeader>& headers, std::string_view name)
{
    for (const auto& header : headers) {
        if (equalsIgnoringAsciiCase(header.name, name))
            return header.value;
    }
    return std::nullopt;
}

std::optional<std::string_view> HttpResponse::header(std::string_view name) const
{
    return findHeader(headers, name);
}

std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request)
{
    if (auto refused = validate(request))
        return std::unexpected(std::move(*refused));
    initialiseCurlOnce();
    EasyHandle handle(curl_easy_init());
    if (!handle)
        return std::unexpected(HttpError(HttpError::Kind::network, "curl could not create a transfer"));

    HeaderList headers;
    HeaderList connectTo;
    // curl_slist_append() returns null on failure and leaves the old list intact, so the old
    // pointer is released only after success. Resetting without the release would free the very
    // list that was just extended.
    auto append = [](HeaderList& list, const char* line) {
        curl_slist* extended = curl_slist_append(list.get(), line);
        if (extended) {
            (void)list.release();
            list.reset(extended);
        }
        return extended != nullptr;
    };
    // No "Expect: 100-continue" round trip for large bodies.
    bool headersBuilt = append(headers, "Expect:");
    for (const auto& header : request.headers) {
        // The line may carry a credential (an API key): cleansed once libcurl holds its copy.
        std::string line;
        // Room for the whole line, with 2 for ": ", so the string does not grow while it is filled
        // and leave part of a credential in freed memory.
        line.reserve(header.name.size() + 2 + header.value.size());
        line.append(header.name).append(": ").append(header.value);
        // After one failure no more lines are added, but each line built is still cleansed below.
        headersBuilt = headersBuilt && append(headers, line.c_str());
        OPENSSL_cleanse(line.data(), line.size());
    }
    if (!request.bearerToken.empty()) {
        static constexpr std::string_view prefix = "Authorization: Bearer ";
        // The extra byte is for the NUL that ends the C string: a 40-character token needs 22 + 40
        // + 1 = 63 bytes. The copies below do not write that byte, so it relies on SecureBytes
        // starting out zeroed.
        SecureBytes line(prefix.size() + request.bearerToken.size() + 1);
        std::ranges::copy(prefix, line.begin());
        std::ranges::copy(request.bearerToken, line.begin() + prefix.size());
        headersBuilt = headersBuilt && append(headers, reinterpret_cast<const char*>(line.data()));
    }
    for (const auto& entry : request.connectTo)
        headersBuilt = headersBuilt && append(connectTo, entry.c_str());
    // A request that lacks some of its headers or connect-to entries is not sent at all.
    if (!headersBuilt)
        return std::unexpected(HttpError(HttpError::Kind::network, "curl could not hold the request headers"));

    Transfer transfer;
    transfer.request = &request;
    // Zeroed, so an empty first character later means that curl wrote no text of its own.
    std::array<char, CURL_ERROR_SIZE> errorBuffer{};
    CURLcode code = configure(handle.get(), request, transfer, headers.get(), connectTo.get(), errorBuffer.data());
    // Runs only when every option was accepted; otherwise a request could go out without its
    // limits or its loopback guard.
    if (code == CURLE_OK)
        code = curl_easy_perform(handle.get());

    if (code != CURLE_OK) {
        // The limits and refusals recorded by the callbacks give the clearest text, so they come
        // first; then curl's detailed message, and last its general text for the code.
        std::string message;
        if (transfer.bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED)
            message = "The response body is larger than " + std::to_string(request.maximumBodyBytes) + " bytes";
        else if (transfer.headersTooLarge)
            message = "The response headers are larger than " + std::to_string(kMaximumHeaderBytes) + " bytes";
        else if (transfer.bodyNotStored)
            message = "The response body could not be stored";
        else if (!transfer.refusedAddress.empty())
            message = "Refused to connect to " + transfer.refusedAddress + ": only loopback addresses are allowed";
        else if (errorBuffer[0] != '\0')
            message = errorBuffer.data();
        else
            message = curl_easy_strerror(code);
        return std::unexpected(HttpError(kindOf(code, transfer), message));
    }

    long status = 0;
    // After redirects this is the status of the last response, matching the headers that
    // receiveHeader() kept.
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = status;
    // The strings curl returns here and below belong to the handle, so they are copied into the
    // response before the handle is cleaned up.
    char* effective = nullptr;
    if (curl_easy_getinfo(handle.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        transfer.response.effectiveURL = effective;
    // The address a redirect pointed to, for callers that chose not to follow it; left unset when
    // redirects are followed or the response held none.
    char* redirect = nullptr;
    if (!request.followRedirects && curl_easy_getinfo(handle.get(), CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK
        && redirect)
        transfer.response.redirectURL = redirect;
    // The response is a member of a local object, so without std::move it would be copied, body
    // included.
    return std::move(transfer.response);
}

} // namespace sorvanite
