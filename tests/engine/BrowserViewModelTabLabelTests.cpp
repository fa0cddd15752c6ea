#include "EngineTestSupport.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackPort.h"
#include "support/TemporaryDirectory.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>

using namespace sorvanite;
using namespace sorvanite::test;

// The start page's title and its "no network requests" badge belong to the start page alone:
// every other page a tab shows is named after what it is, and its badge says what it is.
TEST(TabLabelTest, EveryKindOfPageHasItsOwnTitleAndBadge)
{
    LoopbackHttpServer server;
    TemporaryDirectory folder;
    server.route("/pixel", htmlPage(""));
    server.route("/fetched", htmlPage("ok"));
    server.route("/untitled", htmlPage("<p>no title here</p>"));
    server.route("/handed", htmlPage("<title>Handed over</title><p>handed</p>"));
    server.route("/report.bin", htmlPage("bytes", {{"Content-Disposition", "attachment; filename=report.bin"}}));
    std::string base = server.baseURL();

    auto writeFile = [&folder](const std::string& name, const std::string& html) {
        auto path = folder.path() / name;
        std::ofstream(path) << html;
        return "file://" + path.string();
    };
    std::string titledFile = writeFile("titled.html", "<title>My own notes</title><img src=\"" + base + "/pixel\">");
    std::string untitledFile = writeFile("untitled.html", "<p>plain<img src=\"" + base + "/pixel\">");
    std::string dataPage = "data:text/html,<script>fetch('" + base + "/fetched')</script><p>data</p>";
    // With "://" in it, so that the address field reads it as an address.
    std::string titledDataPage = "data:text/html,<title>Made%20of%20data</title><img%20src='" + base + "/pixel'>";
    std::string closed = "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/gone";

    struct Row {
        std::string name;
        // Shows the page and returns the tab that shows it.
        std::function<std::shared_ptr<BrowserTab>(BrowserViewModel&)> show;
        std::string title;
        // The badge text, or its start when `statusIsPrefix`.
        std::string status;
        bool statusIsPrefix;
        SecurityState state;
    };
    auto typed = [](std::string address) {
        return [address](BrowserViewModel& engine) {
            engine.navigate(address);
            return engine.activeTab();
        };
    };
    const std::vector<Row> rows{
        {"the start page", [](BrowserViewModel& engine) { return engine.activeTab(); }, "Start Page",
         "Offline Start Page (0 network requests)", false, SecurityState::neutral},
        {"a local file with a title that asked another host", typed(titledFile), "My own notes", "Local file", false,
         SecurityState::neutral},
        {"a local file without a title", typed(untitledFile), "untitled.html", "Local file", false, SecurityState::neutral},
        {"a data page whose script fetched", typed(dataPage), "Data page", "Data page", false, SecurityState::neutral},
        {"a data page with a title", typed(titledDataPage), "Made of data", "Data page", false, SecurityState::neutral},
        {"a web page without a title", typed(base + "/untitled"), "127.0.0.1", "No TLS: plain http:// page", false,
         SecurityState::neutral},
        {"a tab opened for a download",
         [&base](BrowserViewModel& engine) { return engine.openNewTab(Url::parse(base + "/report.bin"), true); },
         "report.bin", "Opened for a download: report.bin", false, SecurityState::neutral},
        {"a tab another launch opened",
         [&base](BrowserViewModel& engine) {
             engine.openTypedAddressInNewTab(base + "/handed");
             return engine.activeTab();
         },
         "Handed over", "No TLS: plain http:// page", false, SecurityState::neutral},
        {"a tab another launch opened on a file",
         [&titledFile](BrowserViewModel& engine) {
             engine.openTypedAddressInNewTab(titledFile);
             return engine.activeTab();
         },
         "My own notes", "Local file", false, SecurityState::neutral},
        {"an error page for a restricted port", typed("http://127.0.0.1:9/"), "Failed: 127.0.0.1", "Navigation failed: ",
         true, SecurityState::blocked},
        {"an error page for a refused connection", typed(closed), "Failed: 127.0.0.1", "Navigation failed: ", true,
         SecurityState::blocked},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto engine = makeTestEngine();
        // Plain http on loopback: the badge says so rather than probing.
        engine->httpsOnlyEnabled.set(false);
        ASSERT_TRUE(runUntil([&] { return loadEnded(*engine->activeTab()); }));
        auto tab = row.show(*engine);
        ASSERT_TRUE(tab);
        auto matches = [&] {
            const std::string& status = tab->tlsStatusText.get();
            bool statusMatches = row.statusIsPrefix ? status.starts_with(row.status) : status == row.status;
            return tab->title.get() == row.title && statusMatches && tab->securityState.get() == row.state
                && loadEnded(*tab);
        };
        ASSERT_TRUE(runUntil(matches)) << tab->title.get() << " | " << tab->tlsStatusText.get();
        flushMainLoop(*engine);
        EXPECT_TRUE(matches()) << tab->title.get() << " | " << tab->tlsStatusText.get();
        if (row.name != "the start page") {
            EXPECT_FALSE(tab->isStartPage.get());
            EXPECT_NE(tab->title.get(), "Sorvanite iOS");
            EXPECT_EQ(tab->tlsStatusText.get().find("0 network requests"), std::string::npos);
        }
    }
    // The pages' own requests went out: no page above was without them.
    EXPECT_TRUE(server.wasRequested("/pixel"));
    EXPECT_TRUE(server.wasRequested("/fetched"));
}
