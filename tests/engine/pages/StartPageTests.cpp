/*
 * Checks the HTML and tab state of the start page and the blank page, and the choice of what the
 * homepage opens. The fixture keeps a temporary folder with a logo and a wallpaper; tests change
 * the settings, the figures or the files and render again. Output is compared mostly as exact
 * fragments of HTML, with PageInspection used where the parsed text or links matter. Resolving the
 * wallpaper and deciding on the homepage are also tested directly, without rendering a page.
 */
#include "PageInspection.h"
#include "base/Base64.h"
#include "engine/pages/StartPage.h"
#include "support/TemporaryDirectory.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace sorvanite {
namespace {

using namespace StartPage;
using test::PageInspection;

bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

void writeFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Builds the address expected for an embedded image. The media type comes from the caller and is
// not derived from the bytes.
std::string dataURI(std::string_view mediaType, std::string_view bytes)
{
    return "data:" + std::string(mediaType) + ";base64," + Base64::encode(asBytes(bytes));
}

// A bundle folder with a logo and a built-in wallpaper (their bytes stand for the images).
class StartPageTest : public ::testing::Test {
protected:
    // Runs before each test on a new fixture, so a test may delete these files or change the
    // figures without affecting another.
    void SetUp() override
    {
        writeFile(folder.path() / "logo-startpage.png", logoBytes);
        writeFile(folder.path() / "background.jpg", wallpaperBytes);
    }

    InternalPage render(const AppSettings& settings) const { return renderStartPage(settings, figures, resources); }

    // The folder must be declared before resources, whose initialiser uses its path; members are
    // initialised in declaration order. The image files are written only later, in SetUp, and
    // tests remove them after resources exists, so the images have to be read at render time.
    test::TemporaryDirectory folder;
    PageResources resources = PageResources::inFolder(folder.path());
    // The key text has 22 characters, more than the page shows, so that the shortening to 16
    // characters and an ellipsis can be seen.
    StartPageFigures figures{1, 1234, "ABCDEF0123456789FEDCBA", false, AnonymousSearchProvider::hxAnon};
    const std::string logoBytes = std::string("\x89PNG\r\n\x1A\n", 8) + "logo";
    const std::string wallpaperBytes = "\xFF\xD8\xFF built-in wallpaper";
};

TEST_F(StartPageTest, TabStateAndFixedContent)
{
    auto page = render(AppSettings::defaults());
    InternalPage expected;
    // The HTML is copied from the result so that the comparison of whole structs covers the other
    // fields; the markup is checked separately below.
    expected.html = page.html;
    expected.isStartPage = true;
    expected.isBlankPage = false;
    // This is an optional inside an optional: the outer one is set and holds an empty inner one,
    // which does not compare equal to a field that was never set.
    expected.lastSearchQuery.emplace(std::nullopt);
    expected.shownAddress = "";
    expected.clearsLatestTLSResult = true;
    expected.title = "Start Page";
    expected.securityState = SecurityState::neutral;
    expected.tlsStatusText = "Offline Start Page (0 network requests)";
    EXPECT_EQ(page, expected);

    auto read = PageInspection::of(page.html);
    EXPECT_EQ(read.scripts, 1);
    EXPECT_TRUE(read.handlers.empty());
    EXPECT_EQ(read.links.size(), 8u);
    // The first two of the eight links are web addresses, checked below. The remaining six are
    // compared in order, so moving a tile on the page means changing this list.
    EXPECT_EQ(std::vector<std::string>(read.links.begin() + 2, read.links.end()),
              (std::vector<std::string>{"sorvanite-action://open-spyware", "sorvanite-action://open-gemini",
                                        "sorvanite-action://open-vault", "sorvanite-action://open-github",
                                        "sorvanite-action://open-tls", "sorvanite-action://open-settings"}));
    EXPECT_TRUE(read.links[0].starts_with("https://"));
    EXPECT_TRUE(read.links[1].starts_with("https://") && read.links[1].ends_with("/cdn-cgi/trace"));
    // These are looked for in the decoded text, where "&amp;" has already become "&", and not in
    // the raw HTML.
    for (auto text : {"Tabs: 1", "IoCs: 1234", "Vault: ABCDEF0123456789\xE2\x80\xA6", "Net: Direct RAM",
                      "Spyware & MVTPegasus forensics & STIX 2.1", "Hx-TLS Audit \xC2\xB7", "Appearance & Settings",
                      "Post-Quantum Ephemeral iPhone Browser \xC2\xB7 ML-KEM-1024 Vault \xC2\xB7 Amnesty MVT STIX 2.1 Shield"})
        EXPECT_TRUE(contains(read.text, text)) << text;
    EXPECT_TRUE(contains(page.html, "<title>Sorvanite iOS</title>"));
    EXPECT_TRUE(contains(page.html, "<form id=\"f\" action=\"hxsearch://search\" method=\"GET\">"));
    EXPECT_TRUE(contains(page.html, "placeholder=\"Search anonymously or !gh !w !arxiv !cve\xE2\x80\xA6\""));
    // The engine input comes before the query, so the form sends "engine" first.
    EXPECT_LT(page.html.find("name=\"engine\""), page.html.find("name=\"q\""));
}

TEST_F(StartPageTest, PillsMarkTheSelectedProvider)
{
    for (auto selected : allCases<AnonymousSearchProvider>()) {
        SCOPED_TRACE(rawValue(selected));
        // Changes the fixture's figures, which render passes on, so each round shows a different
        // selection.
        figures.selectedSearchProvider = selected;
        auto html = render(AppSettings::defaults()).html;
        EXPECT_TRUE(contains(html, "<input type=\"hidden\" id=\"eng\" name=\"engine\" value=\""
                                       + std::string(rawValue(selected)) + "\">"));
        // Builds the whole row of buttons as one string, with a newline between buttons but none
        // after the last. Finding it in one piece checks the order, the badges and that only the
        // selected provider has the active class.
        std::string pills;
        for (auto provider : allCases<AnonymousSearchProvider>()) {
            if (!pills.empty())
                pills += "\n";
            pills += "<button type='button' class='" + std::string(provider == selected ? "pill active" : "pill")
                + "' data-engine='" + std::string(rawValue(provider)) + "'>" + std::string(shortBadge(provider))
                + "</button>";
        }
        EXPECT_TRUE(contains(html, pills));
    }
}

TEST_F(StartPageTest, BackgroundLayerForEachStyle)
{
    auto settings = AppSettings::defaults();
    settings.backgroundBlurPx = 12;
    settings.backgroundDimOpacity = 0.5;
    // Both image styles share this layer. The blur is printed as a whole number of pixels and the
    // dim value with two decimals, so 0.5 becomes "0.50".
    const std::string imageLayer = "<div class=\"bg-image\" style=\"background-image:url('"
        + dataURI("image/jpeg", wallpaperBytes)
        + "'); filter:blur(12px); transform:scale(1.06);\"></div>\n<div class=\"bg-dim\" style=\"background:rgba(5,9,18,0.50);\"></div>";

    struct Case {
        BackgroundStyle style;
        bool wallpaperPresent;
        std::string layer;
    };
    // The rows without a wallpaper must stay last, because the file is removed on the way and not
    // written again.
    const Case cases[] = {
        {BackgroundStyle::solidObsidian, true, "<div class='bg-solid'></div>"},
        {BackgroundStyle::minimalGradient, true, "<div class='bg-gradient'></div>"},
        {BackgroundStyle::quantumWallpaper, true, imageLayer},
        {BackgroundStyle::customImage, true, imageLayer}, // no custom path: the built-in wallpaper
        {BackgroundStyle::quantumWallpaper, false, "<div class='bg-gradient'></div>"},
        {BackgroundStyle::customImage, false, "<div class='bg-gradient'></div>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.style)) + (c.wallpaperPresent ? " with" : " without") + " wallpaper");
        // The second such row finds the file already gone; std::filesystem::remove then returns
        // false and does not throw.
        if (!c.wallpaperPresent)
            std::filesystem::remove(folder.path() / "background.jpg");
        settings.backgroundStyle = c.style;
        auto html = render(settings).html;
        // The layer must fill the space between the body tag and the wrapper exactly, so a second
        // layer or a leftover one would fail too.
        EXPECT_TRUE(contains(html, "<body>\n" + c.layer + "\n<div class=\"wrap\">"));
    }
}

TEST_F(StartPageTest, DimAndBlurValues)
{
    auto settings = AppSettings::defaults();
    // Covers both ends of the ranges used here and the rounding to two decimals: 0.333 gives
    // "0.33". The value 0.875 is exact in binary and lies midway between 0.87 and 0.88; it must
    // come out as "0.88".
    const std::tuple<std::int64_t, double, const char*, const char*> cases[] = {
        {12, 0.5, "blur(12px)", "rgba(5,9,18,0.50)"},
        {0, 0.0, "blur(0px)", "rgba(5,9,18,0.00)"},
        {40, 1.0, "blur(40px)", "rgba(5,9,18,1.00)"},
        {18, 0.333, "blur(18px)", "rgba(5,9,18,0.33)"},
        {18, 0.875, "blur(18px)", "rgba(5,9,18,0.88)"},
    };
    for (const auto& [blur, dim, blurText, dimText] : cases) {
        SCOPED_TRACE(dimText);
        settings.backgroundBlurPx = blur;
        settings.backgroundDimOpacity = dim;
        // The background style is left at its default, so this test relies on the default being
        // one that draws the image layer.
        auto html = render(settings).html;
        EXPECT_TRUE(contains(html, std::string("filter:") + blurText + "; transform:scale(1.06);"));
        EXPECT_TRUE(contains(html, std::string("style=\"background:") + dimText + ";\""));
    }
}

TEST_F(StartPageTest, LogoElement)
{
    auto settings = AppSettings::defaults();
    EXPECT_TRUE(contains(render(settings).html,
                         "<img class='logo' src='" + dataURI("image/png", logoBytes) + "' alt='Sorvanite'>"));

    settings.showStartPageLogo = false;
    auto html = render(settings).html;
    // The closing quote is left out on purpose of the search text, so it also matches
    // "logo-fallback": switching the logo off must not bring up the fallback.
    EXPECT_FALSE(contains(html, "class='logo"));

    settings.showStartPageLogo = true;
    // The setting is on again but the file is gone, which is the case where the fallback takes the
    // logo's place.
    std::filesystem::remove(folder.path() / "logo-startpage.png");
    html = render(settings).html;
    EXPECT_TRUE(contains(html, "<div class='logo-fallback'>Hx</div>"));
    EXPECT_FALSE(contains(html, "<img"));
}

TEST_F(StartPageTest, ImagesAreAskedForAnewAndOnlyWhenShown)
{
    int logoReads = 0;
    int wallpaperReads = 0;
    // Both sources count their calls through captured references. The logo source returns a
    // finished data address that must reach the page unchanged, and the wallpaper source reports
    // that it has no image.
    PageResources counted{[&]() -> std::optional<std::string> {
                              ++logoReads;
                              return "data:image/svg+xml;base64,PHN2Zy8+";
                          },
                          [&]() -> std::optional<std::string> {
                              ++wallpaperReads;
                              return std::nullopt;
                          }};
    auto settings = AppSettings::defaults();
    settings.backgroundStyle = BackgroundStyle::quantumWallpaper;
    auto html = renderStartPage(settings, figures, counted).html;
    // Rendered again only for the counts. Two renders must give two reads of each image, so
    // nothing is kept from the first render and no image is read twice within one.
    renderStartPage(settings, figures, counted);
    EXPECT_EQ(logoReads, 2);
    EXPECT_EQ(wallpaperReads, 2);
    EXPECT_TRUE(contains(html, "<img class='logo' src='data:image/svg+xml;base64,PHN2Zy8+' alt='Sorvanite'>"));
    EXPECT_TRUE(contains(html, "<div class='bg-gradient'></div>")); // no wallpaper to show

    settings.showStartPageLogo = false;
    settings.backgroundStyle = BackgroundStyle::solidObsidian;
    // With the logo off and a plain background neither source may be called, so both counts stay
    // at 2.
    renderStartPage(settings, figures, counted);
    EXPECT_EQ(logoReads, 2);
    EXPECT_EQ(wallpaperReads, 2);

    // Sources left empty give no image.
    settings.showStartPageLogo = true;
    settings.backgroundStyle = BackgroundStyle::quantumWallpaper;
    html = renderStartPage(settings, figures, PageResources{}).html;
    EXPECT_TRUE(contains(html, "<div class='logo-fallback'>Hx</div>"));
    EXPECT_TRUE(contains(html, "<div class='bg-gradient'></div>"));
}

TEST_F(StartPageTest, TorNetworkTextIsEscaped)
{
    auto settings = AppSettings::defaults();
    figures.torEnabled = true;
    settings.torHost = "127.0.0.1";
    settings.torPort = 9050;
    EXPECT_TRUE(contains(render(settings).html, "Net: <strong>Tor SOCKS5 (127.0.0.1:9050)</strong>"));

    // Holds the characters that matter in markup. The expected HTML escapes "<", ">", the double
    // quote and "&" once each and leaves the single quote alone; escaping "&" after the others
    // would turn "&lt;" into "&amp;lt;".
    settings.torHost = "<b>\"tor\"&'";
    auto page = render(settings);
    EXPECT_TRUE(contains(page.html, "Net: <strong>Tor SOCKS5 (&lt;b&gt;&quot;tor&quot;&amp;':9050)</strong>"));
    // Reading the page back through a real parser must give the host text exactly as it was set.
    EXPECT_TRUE(contains(PageInspection::of(page.html).text, "Net: Tor SOCKS5 (<b>\"tor\"&':9050)"));

    // The host stays set in the settings, yet the page shows the direct text: the flag in the
    // figures decides, not the stored host.
    figures.torEnabled = false;
    EXPECT_TRUE(contains(render(settings).html, "Net: <strong>Direct RAM</strong>"));
}

TEST_F(StartPageTest, ThemeColoursFillTheStyleSheet)
{
    for (auto theme : allCases<AppTheme>()) {
        SCOPED_TRACE(rawValue(theme));
        auto settings = AppSettings::defaults();
        settings.theme = theme;
        auto html = render(settings).html;
        // No "@" may remain anywhere in the page, so adding a CSS rule such as "@media" to the
        // style sheet would fail here as well. The embedded images cannot trigger it, since Base64
        // does not use that character.
        EXPECT_FALSE(contains(html, "@"));
        EXPECT_TRUE(contains(html, ".pill.active { color: #f8fafc; border-color: " + std::string(primaryAccentHex(theme))
                                       + "; background: " + std::string(glowPrimaryRGBA(theme)) + "; }"));
        EXPECT_TRUE(contains(html, "radial-gradient(circle at 80% 90%, " + std::string(glowSecondaryRGBA(theme))));
        EXPECT_TRUE(contains(html, "linear-gradient(135deg, " + std::string(primaryAccentHex(theme)) + ", "
                                       + std::string(secondaryAccentHex(theme)) + ")"));
    }
}

TEST_F(StartPageTest, WallpaperDataAddress)
{
    auto settings = AppSettings::defaults();
    const std::string builtIn = dataURI("image/jpeg", wallpaperBytes);
    const std::string custom = "\x89PNG custom";
    // The same bytes are stored under two extensions, so a difference in the resulting media type
    // can come only from the file name.
    writeFile(folder.path() / "mine.PNG", custom);
    writeFile(folder.path() / "mine.webp", custom);
    // One byte above the limit is refused, while the next file, exactly at the limit, must still
    // be accepted.
    writeFile(folder.path() / "big.png", std::string(PageResources::maximumImageBytes + 1, 'x'));
    writeFile(folder.path() / "limit.png", std::string(PageResources::maximumImageBytes, 'x'));
    std::filesystem::create_directory(folder.path() / "folder.png");
    // The link points to an image that is accepted under its own name, so a refusal can only be
    // due to the link itself.
    std::filesystem::create_symlink(folder.path() / "mine.PNG", folder.path() / "link.png");
    // Opening a FIFO for reading normally blocks until a writer appears. The resolver has to rule
    // it out without such an open, or this test would hang.
    ASSERT_EQ(::mkfifo((folder.path() / "fifo.png").c_str(), 0600), 0);

    struct Case {
        BackgroundStyle style;
        std::optional<std::string> path;
        std::optional<std::string> expected;
    };
    auto in = [&](const char* name) { return (folder.path() / name).string(); };
    // The plain styles give no image even when a custom path is set, and the built-in style
    // ignores that path. For the custom style, "PNG" in capitals counts as PNG and the webp file
    // is labelled as JPEG. Every path that is missing, empty or refused falls back to the built-in
    // wallpaper.
    const Case cases[] = {
        {BackgroundStyle::solidObsidian, in("mine.PNG"), std::nullopt},
        {BackgroundStyle::minimalGradient, in("mine.PNG"), std::nullopt},
        {BackgroundStyle::quantumWallpaper, in("mine.PNG"), builtIn},
        {BackgroundStyle::customImage, in("mine.PNG"), dataURI("image/png", custom)},
        {BackgroundStyle::customImage, in("mine.webp"), dataURI("image/jpeg", custom)},
        {BackgroundStyle::customImage, std::nullopt, builtIn},
        {BackgroundStyle::customImage, "", builtIn},
        {BackgroundStyle::customImage, in("gone.png"), builtIn},
        {BackgroundStyle::customImage, in("big.png"), builtIn},
        {BackgroundStyle::customImage, in("folder.png"), builtIn},
        {BackgroundStyle::customImage, in("link.png"), builtIn},
        {BackgroundStyle::customImage, in("fifo.png"), builtIn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.style)) + " " + c.path.value_or("(none)"));
        settings.backgroundStyle = c.style;
        settings.customWallpaperPath = c.path;
        EXPECT_EQ(resolvedBackgroundDataURI(settings, resources), c.expected);
    }

    // The style is still customImage here, left over from the last row of the table; a new last
    // row with another style would change what this checks.
    settings.customWallpaperPath = in("limit.png");
    auto atLimit = resolvedBackgroundDataURI(settings, resources);
    ASSERT_TRUE(atLimit);
    // Three "x" bytes encode to "eHh4", so this start shows that the custom file was used and not
    // the built-in JPEG.
    EXPECT_TRUE(atLimit->starts_with("data:image/png;base64,eHh4"));

    // Without the built-in wallpaper, an unreadable custom one gives none.
    std::filesystem::remove(folder.path() / "background.jpg");
    settings.customWallpaperPath = in("gone.png");
    EXPECT_EQ(resolvedBackgroundDataURI(settings, resources), std::nullopt);
    settings.backgroundStyle = BackgroundStyle::quantumWallpaper;
    EXPECT_EQ(resolvedBackgroundDataURI(settings, resources), std::nullopt);
}

TEST(StartPage, BlankPage)
{
    // Unlike the start page, this one leaves clearsLatestTLSResult at its default value, and the
    // comparison of whole structs checks that too.
    InternalPage expected;
    expected.html = "<!DOCTYPE html><html><body style='background:#070b14;'></body></html>";
    expected.isStartPage = false;
    expected.isBlankPage = true;
    expected.lastSearchQuery.emplace(std::nullopt);
    expected.shownAddress = "";
    expected.title = "Blank Page";
    expected.securityState = SecurityState::neutral;
    expected.tlsStatusText = "Blank Ephemeral Tab";
    EXPECT_EQ(renderBlankPage(), expected);
}

TEST(StartPage, HomepageDecision)
{
    using Kind = HomepageAction::Kind;
    struct Case {
        HomepageMode mode;
        const char* customURL;
        Kind kind;
    };
    // The first two rows carry a usable address to show that it is ignored outside customURL mode.
    // In that mode only http and https addresses are loaded, with the scheme in either case; empty
    // text, a missing scheme or any other scheme leads to the start page.
    const Case cases[] = {
        {HomepageMode::startPage, "https://example.com", Kind::startPage},
        {HomepageMode::blank, "https://example.com", Kind::blankPage},
        {HomepageMode::customURL, "https://example.com/start?x=1", Kind::loadAddress},
        {HomepageMode::customURL, "http://127.0.0.1:8080/", Kind::loadAddress},
        {HomepageMode::customURL, "HTTPS://EXAMPLE.COM", Kind::loadAddress},
        {HomepageMode::customURL, "", Kind::startPage},
        {HomepageMode::customURL, "example.com", Kind::startPage},
        {HomepageMode::customURL, "ftp://example.com/", Kind::startPage},
        {HomepageMode::customURL, "file:///etc/passwd", Kind::startPage},
        {HomepageMode::customURL, "javascript:alert(1)", Kind::startPage},
        {HomepageMode::customURL, " https://example.com", Kind::startPage}, // as stored: not trimmed
        {HomepageMode::customURL, "sorvanite-action://go-home", Kind::startPage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.mode)) + " " + c.customURL);
        auto settings = AppSettings::defaults();
        settings.homepageMode = c.mode;
        settings.customHomepageURL = c.customURL;
        auto action = homepageAction(settings);
        EXPECT_EQ(action.kind, c.kind);
        if (c.kind == Kind::loadAddress) {
            ASSERT_TRUE(action.address);
            EXPECT_EQ(action.address->absoluteString(), c.customURL);
        } else {
            // An address is present only for loadAddress, even if the settings hold one that was
            // not used.
            EXPECT_EQ(action.address, std::nullopt);
        }
    }
}

} // namespace
} // namespace sorvanite
