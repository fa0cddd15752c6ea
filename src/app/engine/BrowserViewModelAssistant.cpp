/*
 * Captures what the user is looking at as an attachment for the assistant: either the active tab's
 * visible page text or a summary of its TLS state. Page text is asynchronous: a script is handed
 * to WebKit, and its answer reaches the caller's completion on a later main loop turn. The TLS
 * summary is built at once from values the tab already holds. Without an active tab, both yield
 * nullopt.
 */
#include "engine/BrowserViewModel.h"

#include "base/UnicodeText.h"

namespace sorvanite {
namespace {

constexpr std::string_view pageTextScript = "document.body ? document.body.innerText : ''";
constexpr std::size_t pageTextCharacters = 6000;

struct PageTextCall {
    std::string title;
    std::move_only_function<void(std::optional<GeminiContextAttachment>)> completion;
};

// Runs on the main thread (the script's answer comes back through the default main context).
void pageTextFinished(GObject* source, GAsyncResult* result, gpointer data)
{
    // Takes back the ownership given up by release() below, so the call is freed on both return
    // paths.
    std::unique_ptr<PageTextCall> call(static_cast<PageTextCall*>(data));
    GError* rawError = nullptr;
    GObjectPointer<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &rawError));
    GErrorPointer error(rawError);
    std::string text;
    // An error, a null value or a non-string leaves the text empty and ends as nullopt, just like
    // a blank page.
    if (!error && value && jsc_value_is_string(value.get())) {
        char* raw = jsc_value_to_string(value.get());
        if (raw)
            text = UnicodeText::toValidUtf8(raw);
        g_free(raw);
    }
    std::string_view trimmed = UnicodeText::trimmedView(text);
    if (trimmed.empty()) {
        call->completion(std::nullopt);
        return;
    }
    // Trimming comes before the cut, so leading whitespace uses up none of the 6000 graphemes.
    call->completion(GeminiContextAttachment(Uuid::randomOrNil(), "Webpage", std::move(call->title),
                                             UnicodeText::graphemePrefix(trimmed, pageTextCharacters)));
}

} // namespace

void BrowserViewModel::captureCurrentPageContext(
    std::move_only_function<void(std::optional<GeminiContextAttachment>)> completion)
{
    auto tab = activeTab();
    if (!tab) {
        completion(std::nullopt);
        return;
    }
    // An engine page's document address names nothing the user knows: its title does.
    const char* uri = webkit_web_view_get_uri(tab->webView());
    // Read before the script runs, so the attachment keeps the address held at the time of the
    // request. A null or empty address also falls back to the tab's title.
    std::string title = uri && *uri && !BrowserTab::isEnginePageDocumentAddress(uri) ? std::string(uri) : tab->title.get();
    auto call = std::make_unique<PageTextCall>(PageTextCall{std::move(title), std::move(completion)});
    webkit_web_view_evaluate_javascript(tab->webView(), pageTextScript.data(), static_cast<gssize>(pageTextScript.size()),
                                        nullptr, nullptr, nullptr, pageTextFinished, call.release());
}

std::optional<GeminiContextAttachment> BrowserViewModel::captureCurrentTLSContext() const
{
    auto tab = activeTab();
    if (!tab)
        return std::nullopt;
    const auto& result = tab->latestTLSResult.get();
    // Without an inspection result, the tab's status text is the whole content.
    if (!result)
        return GeminiContextAttachment(Uuid::randomOrNil(), "Hx-TLS", tab->title.get(), tab->tlsStatusText.get());
    // Host example.com with port 443 gives "example.com:443", used both as the attachment's title
    // and in its Host line.
    std::string endpoint = result->host + ":" + std::to_string(result->port);
    std::string content = "Host: " + endpoint + "\nTLS: " + result->tlsVersion + "\nCipher: " + result->ciphersuite
        + "\nKeyExchange: " + result->keyExchangeGroup + " ("
        + (result->keyExchangeCode ? result->keyExchangeHex() : std::string("none")) + ")"
        + "\nPostQuantum: " + (result->isPostQuantum ? "true" : "false") + "\nCert: " + result->certSummary
        + "\nError: " + result->errorMessage.value_or("none");
    return GeminiContextAttachment(Uuid::randomOrNil(), "Hx-TLS", endpoint, content);
}

} // namespace sorvanite
