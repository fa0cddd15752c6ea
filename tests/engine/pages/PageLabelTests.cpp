/*
 * Checks the texts that describe a page by its address: its name, its status, the opening,
 * download and no-page messages, and the title of an error page. One table runs the same addresses
 * through the Url-based functions, and two shorter tests cover file names and failure titles. The
 * error title starts from plain text, so it also has to cope with input that is no address.
 */
#include "engine/pages/PageLabel.h"

#include <gtest/gtest.h>

using namespace sorvanite;

TEST(PageLabel, EachPageIsNamedAfterWhatItIs)
{
    struct Row {
        const char* address;
        const char* name;
        const char* status;
    };
    const Row rows[] = {
        {"https://Example.ORG:8443/a/b?q=1", "Example.ORG", "Local page (https:)"},
        {"http://127.0.0.1:8080/", "127.0.0.1", "Local page (http:)"},
        {"http://[::1]:8080/", "::1", "Local page (http:)"},
        {"file:///home/user/My%20Notes.html", "My Notes.html", "Local file"},
        {"FILE:///tmp/page.html", "page.html", "Local file"},
        {"file:///", "file:///", "Local file"},
        {"data:text/html,<title>x</title>", "Data page", "Data page"},
        {"DATA:text/plain,hello", "Data page", "Data page"},
        {"about:blank", "Blank Page", "Blank Ephemeral Tab"},
        {"ABOUT:blank#top", "Blank Page", "Blank Ephemeral Tab"},
        {"about:srcdoc", "about:srcdoc", "Local page (about:)"},
        {"blob:https://example.org/0a1b", "blob:https://example.org/0a1b", "Local page (blob:)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        auto url = Url::parse(row.address);
        ASSERT_TRUE(url);
        EXPECT_EQ(PageLabel::nameOf(*url), row.name);
        // Web pages get their TLS verdict instead; the table shows what the rule would say.
        EXPECT_EQ(PageLabel::statusOf(*url), row.status);
        EXPECT_EQ(PageLabel::openingStatusOf(*url), std::string("Opening ") + row.name + "\u2026");
        EXPECT_EQ(PageLabel::downloadStatusOf(*url), "Opened for a download: " + PageLabel::downloadNameOf(*url));
        EXPECT_EQ(PageLabel::noPageStatusOf(*url), std::string("No page: nothing to show from ") + row.name);
        // These phrases belong to the start page and must not turn up for any other address.
        for (const std::string& text : {PageLabel::nameOf(*url), PageLabel::statusOf(*url)}) {
            EXPECT_EQ(text.find("Start Page"), std::string::npos);
            EXPECT_EQ(text.find("0 network requests"), std::string::npos);
        }
    }
}

TEST(PageLabel, ADownloadIsNamedAfterItsFile)
{
    // The last path part gives the name, without the query; a bare "/" falls back to the host.
    EXPECT_EQ(PageLabel::downloadNameOf(*Url::parse("http://127.0.0.1:8080/files/report.bin?x=1")), "report.bin");
    EXPECT_EQ(PageLabel::downloadNameOf(*Url::parse("https://example.org/")), "example.org");
    EXPECT_EQ(PageLabel::downloadStatusOf(*Url::parse("https://example.org/a%20b.pdf")), "Opened for a download: a b.pdf");
}

TEST(PageLabel, AnErrorPageIsTitledAfterWhatFailed)
{
    EXPECT_EQ(PageLabel::errorTitleOf("http://127.0.0.1:9/"), "Failed: 127.0.0.1");
    EXPECT_EQ(PageLabel::errorTitleOf("https://example.org/x"), "Failed: example.org");
    EXPECT_EQ(PageLabel::errorTitleOf("file:///tmp/gone.html"), "Failed: gone.html");
    // Text that is no address is repeated as it stands, and only empty text gets the fixed title.
    EXPECT_EQ(PageLabel::errorTitleOf("not an address"), "Failed: not an address");
    EXPECT_EQ(PageLabel::errorTitleOf(""), "Page Could Not Be Loaded");
}
