#include "EngineTestSupport.h"
#include "base/AddressLength.h"
#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {

constexpr std::size_t kibibyte = 1024;
constexpr std::size_t mebibyte = 1024 * 1024;

// A page on a loopback server, shown in the active tab of an engine of its own.
struct LongAddressSite {
    LoopbackHttpServer server;
    std::string page = server.baseURL() + "/page";
    std::shared_ptr<BrowserViewModel> engine = makeTestEngine();

    LongAddressSite()
    {
        server.route("/page", htmlPage("<title>Page</title><p>page"));
        // Gives itself the address "/page?" and as many letters as its fragment says.
        server.route("/replace", htmlPage("<title>Page</title><script>history.replaceState(null, '', '/page?' + "
                                          "'a'.repeat(Number(location.hash.slice(1))))</script>"));
        // Goes to an address of three mebibytes.
        server.route("/away", htmlPage("<title>Page</title><script>location.href = '/page?' + 'a'.repeat("
                                       + std::to_string(3 << 20) + ")</script>"));
    }

    // The active tab, back on the page.
    std::shared_ptr<BrowserTab> showPage()
    {
        engine->httpsOnlyEnabled.set(false);
        auto tab = engine->activeTab();
        std::uint64_t generation = tab->navigationGeneration();
        engine->navigate(page);
        EXPECT_TRUE(runUntilPageLoaded(*tab, generation));
        EXPECT_TRUE(runUntil([&] {
            return tab->urlString.get() == page && engine->addressText.get() == page && tab->title.get() == "Page";
        }));
        // A toast of the row before, dismissed: the same text shown again is seen anew.
        engine->toastMessage.set(std::nullopt);
        return tab;
    }

    // The page's address with a query that makes it `length` bytes long.
    std::string addressOfLength(std::size_t length) const
    {
        std::string address = page + "?";
        address.append(length - address.size(), 'a');
        return address;
    }
};

// The page that gives itself the address addressOfLength(length), without a navigation.
std::string replacingPage(const LongAddressSite& site, std::size_t length)
{
    return site.server.baseURL() + "/replace#" + std::to_string(length - site.page.size() - 1);
}

// Until `tab`'s load has ended, and any page that says why it failed has come.
void settle(BrowserViewModel& engine, const BrowserTab& tab)
{
    EXPECT_TRUE(runUntil([&] { return loadEnded(tab); }));
    flushMainLoop(engine);
    EXPECT_TRUE(runUntil([&] { return loadEnded(tab); }));
}


const std::vector<std::size_t> pageGivenLengths = {kibibyte,       64 * kibibyte,          mebibyte,
                                                   2 * mebibyte,   2 * mebibyte + 1,       10 * mebibyte};

} // namespace

// A page may give itself an address of any length through the history API, which asks no
// navigation policy. Up to the longest address the browser loads, the tab and the address field
// take it whole, as any address; beyond it, they keep its shown text (the start of the address and
// an ellipsis) rather than the whole. A rebuild on a new web view (Tor or the tunnel switched)
// loads the address again up to that length, and refuses a longer one, saying so.
TEST(LongAddressTest, AnAddressAPageGivesItselfIsKeptUpToTheLimitAndRebuiltOrRefused)
{
    LongAddressSite site;
    for (std::size_t length : pageGivenLengths) {
        SCOPED_TRACE("an address of " + std::to_string(length) + " bytes");
        auto tab = site.showPage();
        std::string address = site.addressOfLength(length);
        bool tooLong = length > AddressLength::maximum;
        std::string expected = tooLong ? AddressLength::shown(address) : address;

        site.engine->navigate(replacingPage(site, length));
        ASSERT_TRUE(runUntil([&] { return tab->urlString.get().starts_with(site.page + "?"); }));
        flushMainLoop(*site.engine);
        EXPECT_EQ(tab->urlString.get().size(), expected.size());
        EXPECT_TRUE(tab->urlString.get() == expected) << "the tab's address";
        EXPECT_TRUE(site.engine->addressText.get() == expected) << "the address field";

        site.engine->toastMessage.set(std::nullopt);
        Recorder<std::optional<std::string>> toasts(site.engine->toastMessage);
        site.engine->refreshNetworkProtectionPolicies();
        auto rebuilt = site.engine->activeTab();
        ASSERT_NE(rebuilt, tab);
        if (tooLong) {
            EXPECT_FALSE(rebuilt->lastRequestedURL.get());
            EXPECT_EQ(rebuilt->title.get(), BrowserViewModel::refusedAddressTitle);
            EXPECT_EQ(rebuilt->tlsStatusText.get(), AddressLength::refusedText);
            EXPECT_EQ(rebuilt->securityState.get(), SecurityState::blocked);
            EXPECT_TRUE(rebuilt->urlString.get() == expected) << "the rebuilt tab still names what it stood for";
            EXPECT_FALSE(rebuilt->isStartPage.get());
            EXPECT_TRUE(toasts.saw(std::string(AddressLength::refusedText)));
        } else {
            ASSERT_TRUE(rebuilt->lastRequestedURL.get());
            EXPECT_TRUE(rebuilt->lastRequestedURL.get()->absoluteString() == address) << "the rebuilt tab's load";
        }
        // The rebuilt tab's own page is back.
        if (!tooLong) {
            EXPECT_TRUE(runUntil([&] { return rebuilt->urlString.get() == address; }));
            EXPECT_TRUE(runUntil([&] { return site.engine->addressText.get() == address; }));
        }
        settle(*site.engine, *rebuilt);
    }
}

// An address typed into the address field, or handed over by another launch, is loaded whole up
// to the limit and refused beyond it with a message; the tab keeps what it showed, and a new tab
// handed such an address says why it shows nothing.
TEST(LongAddressTest, ATypedOrHandedOverAddressIsLoadedUpToTheLimitAndRefusedBeyondIt)
{
    LongAddressSite site;
    for (std::size_t length : {kibibyte, 512 * kibibyte, 2 * mebibyte, 2 * mebibyte + 1, 10 * mebibyte}) {
        SCOPED_TRACE("an address of " + std::to_string(length) + " bytes");
        auto tab = site.showPage();
        std::string address = site.addressOfLength(length);
        Recorder<std::optional<std::string>> toasts(site.engine->toastMessage);
        site.engine->navigate(address);
        if (length > AddressLength::maximum) {
            EXPECT_TRUE(tab->urlString.get() == site.page) << "the tab keeps what it shows";
            ASSERT_TRUE(tab->lastRequestedURL.get());
            EXPECT_EQ(tab->lastRequestedURL.get()->absoluteString(), site.page);
            EXPECT_EQ(tab->title.get(), "Page");
            EXPECT_TRUE(toasts.saw(std::string(AddressLength::refusedText)));
        } else {
            EXPECT_TRUE(tab->urlString.get() == address);
            EXPECT_TRUE(site.engine->addressText.get() == address);
            EXPECT_FALSE(toasts.saw(std::string(AddressLength::refusedText)));
        }
        if (length <= AddressLength::maximum) {
            EXPECT_TRUE(runUntil([&] { return site.server.wasRequested(address.substr(site.server.baseURL().size())); }));
        }
        settle(*site.engine, *tab);

        std::size_t tabsBefore = site.engine->tabs.get().size();
        site.engine->openTypedAddressInNewTab(address);
        auto handed = site.engine->activeTab();
        ASSERT_EQ(site.engine->tabs.get().size(), tabsBefore + 1);
        if (length > AddressLength::maximum) {
            EXPECT_TRUE(site.engine->addressText.get().empty()) << "the field does not take it either";
            EXPECT_EQ(handed->title.get(), BrowserViewModel::refusedAddressTitle);
            EXPECT_EQ(handed->tlsStatusText.get(), AddressLength::refusedText);
            EXPECT_FALSE(handed->lastRequestedURL.get());
        } else {
            EXPECT_TRUE(site.engine->addressText.get() == address);
            ASSERT_TRUE(handed->lastRequestedURL.get());
            EXPECT_TRUE(handed->lastRequestedURL.get()->absoluteString() == address);
        }
        settle(*site.engine, *handed);
        site.engine->closeTab(handed->id);
    }
}

// A page that navigates to an address longer than the limit goes nowhere, and the user is told.
TEST(LongAddressTest, APageNavigatingToAnAddressBeyondTheLimitStaysAndIsTold)
{
    LongAddressSite site;
    auto tab = site.showPage();
    Recorder<std::optional<std::string>> toasts(site.engine->toastMessage);
    site.engine->navigate(site.server.baseURL() + "/away");
    ASSERT_TRUE(runUntil([&] { return toasts.saw(std::string(AddressLength::refusedText)); }));
    flushMainLoop(*site.engine);
    settle(*site.engine, *tab);
    EXPECT_EQ(tab->urlString.get(), site.server.baseURL() + "/away");
    EXPECT_EQ(tab->title.get(), "Page");
}
