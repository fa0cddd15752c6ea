#include "EngineTestSupport.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackPort.h"
#include "support/TemporaryDirectory.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {

struct Row {
    std::string name;
    // Shows the page in a new engine and returns the tab that shows it.
    std::function<std::shared_ptr<BrowserTab>(BrowserViewModel&)> show;
    std::string title;
    // The badge text, or its start when `statusIsPrefix`.
    std::string status;
    bool statusIsPrefix = false;
    SecurityState state = SecurityState::neutral;
    // What else must have happened before the row's engine goes (a request the page's script
    // sends after its load), if anything.
    std::function<bool()> pageIsDone = nullptr;
};

std::function<std::shared_ptr<BrowserTab>(BrowserViewModel&)> typed(std::string address)
{
    return [address](BrowserViewModel& engine) {
        engine.navigate(address);
        return engine.activeTab();
    };
}

std::function<std::shared_ptr<BrowserTab>(BrowserViewModel&)> handedOver(std::string address)
{
    return [address](BrowserViewModel& engine) {
        engine.openTypedAddressInNewTab(address);
        return engine.activeTab();
    };
}

// Each row in an engine of its own: the tab it names ends with the row's title, badge text and
// security state, and only the start page claims to be the start page.
void expectLabels(const std::vector<Row>& rows)
{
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
        if (row.pageIsDone) {
            EXPECT_TRUE(runUntil(row.pageIsDone));
        }
        if (row.name != "the start page") {
            EXPECT_FALSE(tab->isStartPage.get());
            EXPECT_NE(tab->title.get(), "Start Page");
            EXPECT_NE(tab->title.get(), "Sorvanite iOS");
            EXPECT_EQ(tab->tlsStatusText.get().find("0 network requests"), std::string::npos);
        }
    }
}

// A loopback server for the pages' own requests and a folder for local files.
struct Site {
    LoopbackHttpServer server;
    TemporaryDirectory folder;
    std::string base = server.baseURL();

    Site()
    {
        server.route("/pixel", htmlPage(""));
        server.route("/fetched", htmlPage("ok"));
        server.route("/untitled", htmlPage("<p>no title here</p>"));
        server.route("/handed", htmlPage("<title>Handed over</title><p>handed</p>"));
        server.route("/report.bin", htmlPage("bytes", {{"Content-Disposition", "attachment; filename=report.bin"}}));
    }

    std::string file(const std::string& name, const std::string& html) const
    {
        auto path = folder.path() / name;
        std::ofstream(path) << html;
        return "file://" + path.string();
    }
};

} // namespace

// The start page's title and its "no network requests" badge belong to the start page alone:
// every other page a tab shows is named after what it is, and its badge says what it is. The
// table is split by kind of page, so that each part has its own time.
TEST(TabLabelTest, LocalFilesAndDataPagesSayWhatTheyAre)
{
    Site site;
    // Data addresses with "://" in them, so that the address field reads them as addresses.
    expectLabels({
        {"a local file with a title that asked another host",
         typed(site.file("titled.html", "<title>My own notes</title><img src=\"" + site.base + "/pixel\">")),
         "My own notes", "Local file"},
        {"a local file without a title", typed(site.file("untitled.html", "<p>plain<img src=\"" + site.base + "/pixel\">")),
         "untitled.html", "Local file"},
        {"a data page whose script fetched",
         typed("data:text/html,<script>fetch('" + site.base + "/fetched')</script><p>data</p>"), "Data page", "Data page",
         false, SecurityState::neutral, [&site] { return site.server.wasRequested("/fetched"); }},
        {"a data page with a title",
         typed("data:text/html,<title>Made%20of%20data</title><img%20src='" + site.base + "/pixel'>"), "Made of data",
         "Data page"},
    });
    // The pages' own requests went out: none of them was without requests.
    EXPECT_TRUE(site.server.wasRequested("/pixel"));
    EXPECT_TRUE(site.server.wasRequested("/fetched"));
}

TEST(TabLabelTest, TheStartPageWebPagesAndTabsOfAnotherLaunchEachHaveTheirOwn)
{
    Site site;
    expectLabels({
        {"the start page", [](BrowserViewModel& engine) { return engine.activeTab(); }, "Start Page",
         "Offline Start Page (0 network requests)"},
        {"a web page without a title", typed(site.base + "/untitled"), "127.0.0.1", "No TLS: plain http:// page"},
        {"a tab another launch opened", handedOver(site.base + "/handed"), "Handed over", "No TLS: plain http:// page"},
        {"a tab another launch opened on a file", handedOver(site.file("launch.html", "<title>From a launch</title>")),
         "From a launch", "Local file"},
    });
}

TEST(TabLabelTest, ATabOpenedForADownloadSaysSo)
{
    Site site;
    expectLabels({
        {"a tab opened for a download",
         [&site](BrowserViewModel& engine) { return engine.openNewTab(Url::parse(site.base + "/report.bin"), true); },
         "report.bin", "Opened for a download: report.bin"},
    });
}

TEST(TabLabelTest, AnErrorPageIsTitledAfterWhatFailed)
{
    std::string closed = "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/gone";
    expectLabels({
        {"an error page for a restricted port", typed("http://127.0.0.1:9/"), "Failed: 127.0.0.1", "Navigation failed: ",
         true, SecurityState::blocked},
        {"an error page for a refused connection", typed(closed), "Failed: 127.0.0.1", "Navigation failed: ", true,
         SecurityState::blocked},
    });
}
