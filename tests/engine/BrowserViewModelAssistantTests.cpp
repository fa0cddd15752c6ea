/*
 * Checks what the engine hands over as assistant context: the text of the loaded web page and the
 * TLS state of the active tab. The page tests serve HTML from a loopback server, load it with
 * openPage and then call capturePage, which runs the main loop to turn the engine's callback into
 * a return value. The TLS test needs no server, because it sets the tab's latest result directly
 * and reads the returned attachment.
 */
#include "EngineTestSupport.h"
#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {

// Loads `address` in the active tab and waits until the page has finished loading.
void openPage(BrowserViewModel& engine, const LoopbackHttpServer& server, const std::string& address)
{
    auto tab = engine.activeTab();
    engine.navigate(address);
    // Waiting for a request first keeps a page that was already there from passing as the loaded
    // one. ASSERT only returns from this helper, so the calling test goes on after a failure here.
    ASSERT_TRUE(runUntil([&] { return !server.requests().empty(); }));
    ASSERT_TRUE(runUntil([&] {
        const char* uri = webkit_web_view_get_uri(tab->webView());
        return uri && address == uri && !webkit_web_view_is_loading(tab->webView());
    }));
}

std::optional<GeminiContextAttachment> capturePage(BrowserViewModel& engine)
{
    // The flag tells a callback that delivered no attachment from one that has not come yet; the
    // empty optional looks the same in both cases.
    bool called = false;
    std::optional<GeminiContextAttachment> captured;
    engine.captureCurrentPageContext([&](std::optional<GeminiContextAttachment> attachment) {
        called = true;
        captured = std::move(attachment);
    });
    EXPECT_TRUE(runUntil([&] { return called; }));
    return captured;
}

} // namespace

TEST(BrowserViewModelAssistantTest, ThePageTextIsCutTo6000CharactersAndTitledWithTheAddress)
{
    LoopbackHttpServer server;
    server.route("/long", htmlPage("<p>" + std::string(10000, 'x') + "</p>"));
    auto engine = makeTestEngine();
    openPage(*engine, server, server.baseURL() + "/long");

    auto page = capturePage(*engine);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->kind(), "Webpage");
    EXPECT_EQ(page->title(), server.baseURL() + "/long");
    EXPECT_EQ(page->content(), std::string(6000, 'x')) << "no truncation note";
}

TEST(BrowserViewModelAssistantTest, ABlankPageGivesNoContext)
{
    LoopbackHttpServer server;
    // Only whitespace in the paragraph: the page loads normally, so the missing attachment comes
    // from its content, not from a failed navigation.
    server.route("/blank", htmlPage("<p> \n\t </p>"));
    auto engine = makeTestEngine();
    openPage(*engine, server, server.baseURL() + "/blank");
    EXPECT_FALSE(capturePage(*engine).has_value());
}

TEST(BrowserViewModelAssistantTest, TheTLSContextWritesTheResultsLinesOrTheTabsStatus)
{
    auto engine = makeTestEngine();
    auto tab = engine->activeTab();
    auto status = engine->captureCurrentTLSContext();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->kind(), "Hx-TLS");
    EXPECT_EQ(status->title(), tab->title.get());
    EXPECT_EQ(status->content(), tab->tlsStatusText.get());

    TLSInspectionResult result;
    result.host = "example.org";
    result.port = 443;
    result.tlsVersion = "TLS 1.3";
    result.ciphersuite = "TLS_AES_256_GCM_SHA384";
    result.keyExchangeGroup = "X25519MLKEM768";
    result.keyExchangeCode = 0x11EC;
    result.isPostQuantum = true;
    result.certSummary = "CN=example.org";
    tab->latestTLSResult.set(result);
    auto probed = engine->captureCurrentTLSContext();
    ASSERT_TRUE(probed.has_value());
    EXPECT_EQ(probed->title(), "example.org:443");
    EXPECT_EQ(probed->content(), "Host: example.org:443\nTLS: TLS 1.3\nCipher: TLS_AES_256_GCM_SHA384\n"
                                 "KeyExchange: X25519MLKEM768 (0x11EC)\nPostQuantum: true\nCert: CN=example.org\n"
                                 "Error: none");

    // The code is optional: 0x11EC was written in hex beside the group's name, and an absent one
    // becomes "none", just as the absent error message did above.
    result.keyExchangeCode.reset();
    result.isPostQuantum = false;
    result.errorMessage = "handshake failed";
    tab->latestTLSResult.set(result);
    EXPECT_EQ(engine->captureCurrentTLSContext()->content(),
              "Host: example.org:443\nTLS: TLS 1.3\nCipher: TLS_AES_256_GCM_SHA384\nKeyExchange: X25519MLKEM768 (none)\n"
              "PostQuantum: false\nCert: CN=example.org\nError: handshake failed");
}
