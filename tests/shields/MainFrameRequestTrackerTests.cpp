#include "shields/MainFrameRequestTracker.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

constexpr std::string_view page = "http://127.0.0.2:9/land?utm_source=x&ok=1";

TEST(MainFrameRequestTracker, TheRequestForThePagesOwnAddressIsTheMainFrames)
{
    MainFrameRequestTracker tracker;
    EXPECT_TRUE(tracker.isMainFrameDocument(page, std::nullopt, page));
    // Sub-frames and sub-resources ask for other addresses.
    EXPECT_FALSE(tracker.isMainFrameDocument("http://127.0.0.2:9/frame?utm_source=x", std::nullopt, page));
    // A page without an address (before its first load) has no main-frame request yet.
    EXPECT_FALSE(tracker.isMainFrameDocument("http://127.0.0.2:9/", std::nullopt, ""));
}

TEST(MainFrameRequestTracker, RedirectsFollowThePageAddressAndTheRequestLastSent)
{
    MainFrameRequestTracker tracker;
    // First hop: WebKit still reports the address the load started with.
    EXPECT_TRUE(tracker.isMainFrameDocument("http://b.example/?gclid=1", "http://a.example/", "http://a.example/"));
    tracker.sent("https://b.example/");
    // Second hop: the page reports the first hop's address as it was before the rewrite, the
    // redirect comes from the address as it was sent.
    EXPECT_TRUE(tracker.isMainFrameDocument("http://c.example/", "https://b.example/", "http://b.example/?gclid=1"));
    // A redirect of another request is not the main frame's.
    EXPECT_FALSE(tracker.isMainFrameDocument("http://d.example/", "http://frame.example/", "http://b.example/?gclid=1"));
    MainFrameRequestTracker fresh;
    EXPECT_FALSE(fresh.isMainFrameDocument("http://d.example/", "", "http://b.example/"));
}

} // namespace
} // namespace sorvanite
