#include "base/Url.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

struct UrlCase {
    std::string text;
    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::string> host;
    std::optional<std::string> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    std::string lastPathComponent;
};

std::optional<std::string> text(std::optional<std::string_view> view)
{
    if (!view)
        return std::nullopt;
    return std::string(*view);
}

TEST(Url, SplitsComponentsAndKeepsTheTextAsGiven)
{
    const std::vector<UrlCase> cases{
        {"https://Evil.Example.:443/a/b.txt?q=1#top", "https", {}, "Evil.Example.", "443", "/a/b.txt", "q=1", "top", "b.txt"},
        {"http://user:secret@host.example/", "http", "user", "host.example", {}, "/", {}, {}, "/"},
        {"http://a@b@host.example/x", "http", "a@b", "host.example", {}, "/x", {}, {}, "x"},
        {"http://:pw@host.example", "http", "", "host.example", {}, "", {}, {}, ""},
        {"http://[::1]:8080/feed", "http", {}, "::1", "8080", "/feed", {}, {}, "feed"},
        {"HTTPS://host.example:/x/", "HTTPS", {}, "host.example", "", "/x/", {}, {}, "x"},
        {"https://ho%41st.example/dir/feed%20list.txt//", "https", {}, "hoAst.example", {}, "/dir/feed%20list.txt//", {}, {}, "feed list.txt"},
        {"file:///tmp/a.stix2", "file", {}, {}, {}, "/tmp/a.stix2", {}, {}, "a.stix2"},
        {"https:///only-path", "https", {}, {}, {}, "/only-path", {}, {}, "only-path"},
        {"//host.example/p", {}, {}, "host.example", {}, "/p", {}, {}, "p"},
        {"evil.example/path", {}, {}, {}, {}, "evil.example/path", {}, {}, "path"},
        {"mailto:someone@example.org", "mailto", {}, {}, {}, "someone@example.org", {}, {}, "someone@example.org"},
        {"ftp://files.example/feed.txt", "ftp", {}, "files.example", {}, "/feed.txt", {}, {}, "feed.txt"},
        {"https://h.example?x=/y#z?w", "https", {}, "h.example", {}, "", "x=/y", "z?w", ""},
        {"https://b\xC3\xBC" "cher.example/\xC3\xA9t\xC3\xA9", "https", {}, "b\xC3\xBC" "cher.example", {}, "/\xC3\xA9t\xC3\xA9", {}, {}, "\xC3\xA9t\xC3\xA9"},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.text);
        auto url = Url::parse(expected.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), expected.text);
        EXPECT_EQ(text(url->scheme()), expected.scheme);
        EXPECT_EQ(url->user(), expected.user);
        EXPECT_EQ(url->host(), expected.host);
        EXPECT_EQ(text(url->port()), expected.port);
        EXPECT_EQ(url->path(), expected.path);
        EXPECT_EQ(text(url->query()), expected.query);
        EXPECT_EQ(text(url->fragment()), expected.fragment);
        EXPECT_EQ(url->lastPathComponent(), expected.lastPathComponent);
    }
}

TEST(Url, RefusesTextThatIsNoUrl)
{
    for (std::string text : {std::string(), std::string("https://a b.example/"), std::string("https://a.example/\n"),
                             std::string("http://\x01host"), std::string("https://a.example/\x7F"),
                             std::string("https://a.example/\xC3"), std::string("http://[::1/x"),
                             std::string("http://[::1]x/"), std::string("http://host:80a/"),
                             std::string("http://host:1:2/")}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Url::parse(text));
    }
}

TEST(Url, EqualityIsTextEquality)
{
    EXPECT_EQ(*Url::parse("https://a.example/x"), *Url::parse("https://a.example/x"));
    EXPECT_NE(*Url::parse("https://a.example/x"), *Url::parse("HTTPS://a.example/x"));
}

TEST(Url, PercentDecodingKeepsIncompleteEscapes)
{
    EXPECT_EQ(percentDecoded("a%2Fb%zz%4"), "a/b%zz%4");
    EXPECT_EQ(percentDecoded("%"), "%");
    EXPECT_EQ(percentDecoded("%41%42"), "AB");
}

} // namespace
} // namespace sorvanite
