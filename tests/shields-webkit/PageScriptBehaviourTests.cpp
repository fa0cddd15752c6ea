/*
 * Runs the scripts that TrackerBlocker generates inside real pages and compares what page code
 * then sees with values computed here independently. A test injects its scripts first and loads
 * the page afterwards, because they run at document start; results come back as JSON text from the
 * harness. The noise checks rest on a C++ copy of the generator, so a change to the script's
 * arithmetic or seeding must be made in both places. The fixtures differ in which shield they
 * switch on and in the page they load.
 */
#include "WebViewHarness.h"
#include "shields/TrackerBlocker.h"
#include "webkit/WebKitUserScripts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

namespace sorvanite {
namespace {

// Fixed, so that the expected noise can be recomputed exactly.
constexpr std::uint32_t kSeed = 2654435761u;
// A secure origin that is never fetched: the pages are given as text.
constexpr const char* kBaseURI = "http://localhost/";

// The page scripts' generator step, written again from its definition.
std::uint32_t nextState(std::uint32_t state)
{
    // Unsigned 32-bit arithmetic wraps around, which the generator relies on; a wider type would
    // give other values.
    std::uint32_t t = state + 0x6D2B79F5u;
    t = (t ^ (t >> 15)) * (t | 1u);
    // The right-hand side reads t as it was before this assignment. Callers feed the returned
    // value back in as the next state.
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    return t ^ (t >> 14);
}

// Indexes of the bytes that the canvas noise flips in image data of this size.
std::set<std::size_t> noisyBytes(std::uint32_t seed, std::uint32_t width, std::uint32_t height)
{
    // Models the flips as a set of byte indexes. Pixels are four bytes, red, green, blue and
    // alpha, so a 10 x 10 canvas has 400 bytes.
    std::set<std::size_t> flipped;
    std::size_t length = static_cast<std::size_t>(width) * height * 4;
    // Below 16 bytes nothing is flipped: a 1 x 3 canvas has 12 and stays exact.
    if (length < 16)
        return flipped;
    // The size is mixed into the seed, so the same seed gives another starting state for a canvas
    // of other dimensions.
    std::uint32_t state = seed ^ (width << 16) ^ height;
    // The step is rounded down to whole pixels. For 10 x 10, 400 / 64 is 6, rounded to 4, so every
    // pixel is visited; for 16 x 16, 1024 / 64 is 16, so every fourth pixel is.
    std::size_t step = std::max<std::size_t>(4, (length / 64) & ~std::size_t{3});
    for (std::size_t i = 0; i < length; i += step) {
        state = nextState(state);
        // Since i is a multiple of 4 and the offset is 0, 1 or 2, the target is a colour byte and
        // never alpha.
        std::size_t target = i + state % 3;
        // Flipping a byte twice restores it, hence the erase. With steps of at least 4 and offsets
        // below 3, no target repeats.
        if (target < length && !flipped.insert(target).second)
            flipped.erase(target);
    }
    return flipped;
}

// Both arrays must have the same length, as only the size of the first bounds the loop.
std::set<std::size_t> differingBytes(const nlohmann::json& a, const nlohmann::json& b)
{
    std::set<std::size_t> differing;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            differing.insert(i);
    }
    return differing;
}

class PageScriptBehaviour : public ::testing::Test {
protected:
    explicit PageScriptBehaviour(bool mediaAndWebRTC = false)
        : harness(test::WebViewHarness::Options{std::nullopt, mediaAndWebRTC})
    {
    }

    // Has to be called before the page is loaded; a document that already exists does not get the
    // script.
    void inject(const std::string& source)
    {
        auto script = makeWebKitUserScript({source, UserScript::InjectionTime::atDocumentStart, false});
        webkit_user_content_manager_add_script(harness.contentManager(), script.get());
    }

    nlohmann::json evaluateJSON(const std::string& script)
    {
        auto text = harness.evaluate(script);
        // Parsing without exceptions gives a discarded value for text that is not JSON, such as
        // the harness's "exception: ..." or "timed out", and the check below prints that text.
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << text;
        return parsed;
    }

    test::WebViewHarness harness;
};

class HardeningScript : public PageScriptBehaviour {
protected:
    void SetUp() override
    {
        // Only the second flag is on here; WebRTCScript turns on only the first. The helper
        // functions in the page are globals, so later evaluate calls can use them.
        inject(TrackerBlocker::buildAntiFingerprintScriptSource(false, true, kSeed));
        ASSERT_TRUE(harness.loadHTML(R"HTML(<!DOCTYPE html><html><body>
<iframe id="inner" srcdoc="<p>inner</p>"></iframe>
<script>
function filledCanvas(width, height) {
  var canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  var context = canvas.getContext("2d");
  context.fillStyle = "rgb(100, 150, 200)";
  context.fillRect(0, 0, width, height);
  return canvas;
}
function pixels(canvas, width, height) {
  return Array.from(canvas.getContext("2d").getImageData(0, 0, width, height).data);
}
</script></body></html>)HTML",
                                     kBaseURI));
    }
};

TEST_F(HardeningScript, NavigatorValuesInEveryFrame)
{
    EXPECT_EQ(harness.evaluate("[navigator.hardwareConcurrency, navigator.deviceMemory, navigator.webdriver,"
                               " navigator.connection === undefined]"),
              "[4,4,false,true]");
    // The srcdoc frame has a navigator of its own, so the script must have run there as well.
    EXPECT_EQ(harness.evaluate("inner.contentWindow.navigator.hardwareConcurrency"), "4");
}

TEST_F(HardeningScript, CanvasNoiseIsTheSeedsPatternOnColourBytesOnly)
{
    auto first = evaluateJSON("var c = filledCanvas(10, 10); pixels(c, 10, 10)");
    auto second = evaluateJSON("pixels(c, 10, 10)");
    ASSERT_EQ(first.size(), 400u);
    // Equal reads show that the noise goes into the returned copy. Were it written to the canvas,
    // the second read would flip the same bits back.
    EXPECT_EQ(first, second);

    nlohmann::json plain = nlohmann::json::array();
    // The canvas without noise: 100 pixels of the opaque fill colour, 400 bytes in all.
    for (int i = 0; i < 100; ++i)
        plain.insert(plain.end(), {100, 150, 200, 255});
    auto flipped = differingBytes(plain, first);
    EXPECT_EQ(flipped, noisyBytes(kSeed, 10, 10));
    // A neighbouring seed must give another pattern, which shows that the seed takes part.
    EXPECT_NE(flipped, noisyBytes(kSeed + 1, 10, 10));
    for (auto index : flipped) {
        EXPECT_NE(index % 4, 3u) << "alpha changed at " << index;
        // Just the lowest bit changes, so 100 becomes 101 and 200 becomes 201.
        EXPECT_EQ(first[index].get<int>() ^ plain[index].get<int>(), 1);
    }

    EXPECT_EQ(harness.evaluate("pixels(filledCanvas(1, 3), 1, 3)"), "[100,150,200,255,100,150,200,255,100,150,200,255]");
}

TEST_F(HardeningScript, ToDataURLWritesThePatchNoiseOntoSmallCanvasesOnly)
{
    // These reads carry the getImageData noise too, but it is the same in each, so comparing two
    // of them leaves only what toDataURL wrote to the canvas.
    auto before = evaluateJSON("var c = filledCanvas(40, 30); pixels(c, 40, 30)");
    // The && yields the pixel array only if the export is a PNG data URL; otherwise the result is
    // false and the comparison fails.
    auto afterOne = evaluateJSON("c.toDataURL().startsWith('data:image/png') && pixels(c, 40, 30)");
    auto afterTwo = evaluateJSON("c.toDataURL(); pixels(c, 40, 30)");

    std::set<std::size_t> expected;
    // The patch is the 16 x 16 corner at the origin, with noise computed for that size and not for
    // 40 x 30. Its indexes must be moved to the wider rows of the canvas: index 273 is pixel 68,
    // so x 4, y 4, channel 1, which lands on byte (4 * 40 + 4) * 4 + 1 = 657.
    for (auto patchIndex : noisyBytes(kSeed, 16, 16)) {
        std::size_t x = patchIndex / 4 % 16, y = patchIndex / 4 / 16, channel = patchIndex % 4;
        expected.insert((y * 40 + x) * 4 + channel);
    }
    EXPECT_EQ(differingBytes(before, afterOne), expected);
    // The second export flips the same bits again and so restores the canvas.
    EXPECT_EQ(afterTwo, before);

    // One size is large in width only, the other in height only, so each dimension must be enough
    // to leave the canvas untouched.
    for (auto size : {"1025, 8", "8, 513"}) {
        SCOPED_TRACE(size);
        auto script = std::string("var big = filledCanvas(") + size + "); var a = JSON.stringify(pixels(big, 16, 8));"
                      " big.toDataURL(); a === JSON.stringify(pixels(big, 16, 8))";
        EXPECT_EQ(harness.evaluate(script), "true");
    }
}

// Each export of a small 2D canvas toggles its patch, so two exports differ; a canvas that has
// another kind of context gives no 2D context and is exported as it is.
TEST_F(HardeningScript, CanvasesWithoutA2DContextAreExportedUnchanged)
{
    EXPECT_EQ(harness.evaluate("var d = filledCanvas(8, 8); d.toDataURL() !== d.toDataURL()"), "true");
    // A canvas keeps the kind of context it was first given, so asking for "2d" after
    // "bitmaprenderer" returns null. The first two values confirm that setup before the exports
    // are compared.
    EXPECT_EQ(harness.evaluate("var b = document.createElement('canvas'); b.width = 8; b.height = 8;"
                               " [b.getContext('bitmaprenderer') !== null, b.getContext('2d') === null,"
                               "  b.toDataURL() === b.toDataURL()]"),
              "[true,true,true]");
}

TEST_F(HardeningScript, AudioSamplesAreNudgedOncePerChannel)
{
    // A new buffer is silent, so the sign of a sample is the sign of its nudge. The second call
    // must return the same array with unchanged contents, and the script's marker must not show up
    // among its enumerable keys.
    auto result = evaluateJSON(R"((function () {
  var buffer = new AudioBuffer({ length: 64, numberOfChannels: 1, sampleRate: 44100 });
  var first = buffer.getChannelData(0);
  var signs = Array.from(first).map(function (v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); });
  var copy = JSON.stringify(Array.from(first));
  var again = buffer.getChannelData(0);
  return [signs, again === first && JSON.stringify(Array.from(again)) === copy, Object.keys(again).indexOf("__hxHardened")];
})())");
    std::vector<int> expected(64, 0);
    std::uint32_t state = kSeed;
    // Every second sample is nudged, with one generator step each: a state with its low bit set
    // means up, otherwise down. Odd indexes stay 0. The state starts from the bare seed, without
    // the buffer's length.
    for (std::size_t i = 0; i < 64; i += 2) {
        state = nextState(state);
        expected[i] = (state & 1) ? 1 : -1;
    }
    EXPECT_EQ(result[0].get<std::vector<int>>(), expected);
    EXPECT_EQ(result[1], true);
    EXPECT_EQ(result[2], -1);
}

TEST_F(HardeningScript, WebGLVendorAndRenderer)
{
    // The native method throws on a null receiver, so these answers can only come from a
    // replacement that does not touch a context.
    EXPECT_EQ(harness.evaluate("var p = WebGLRenderingContext.prototype.getParameter;"
                               " [p.call(null, 37445), p.call(null, 37446)]"),
              R"(["Apple Inc.","Apple GPU"])");
}

class WebRTCScript : public PageScriptBehaviour {
protected:
    WebRTCScript() : PageScriptBehaviour(true) {}

    // Folds both outcomes into one string, so a test can check the error's name and message
    // together.
    static constexpr const char* kConstruct =
        "(function () { try { new RTCPeerConnection(); return 'constructed'; }"
        " catch (e) { return e.name + '|' + e.message; } })()";
};

// This engine build has no WebRTC of its own, so a first script puts stand-ins for the five
// interfaces on the window, as an engine with WebRTC has them, before the shield runs.
constexpr const char* kWebRTCStandIns = R"JS(
["RTCPeerConnection", "webkitRTCPeerConnection", "mozRTCPeerConnection", "RTCDataChannel",
 "RTCSessionDescription"].forEach(function (name) {
  window[name] = function () { return this; };
});)JS";

TEST_F(WebRTCScript, WithoutTheShieldTheseInterfacesWork)
{
    inject(kWebRTCStandIns);
    ASSERT_TRUE(harness.loadHTML("<p>plain</p>", kBaseURI));
    EXPECT_EQ(harness.evaluate(kConstruct), "\"constructed\"");
    EXPECT_EQ(harness.callAsync("var stream = await navigator.mediaDevices.getUserMedia({ video: true });"
                                " return stream.getVideoTracks().length > 0;"),
              "true");
    EXPECT_EQ(harness.callAsync("return (await navigator.mediaDevices.enumerateDevices()).length > 0;"), "true");
}

TEST_F(WebRTCScript, ConstructorsThrowAndCaptureIsRefused)
{
    inject(kWebRTCStandIns);
    inject(TrackerBlocker::buildAntiFingerprintScriptSource(true, false, kSeed));
    ASSERT_TRUE(harness.loadHTML("<p>shielded</p>", kBaseURI));

    EXPECT_EQ(harness.evaluate(kConstruct), "\"SecurityError|WebRTC disabled by Sorvanite Privacy Shield\"");
    // These are called without new, and a plain call must throw as well.
    EXPECT_EQ(harness.evaluate("['webkitRTCPeerConnection', 'mozRTCPeerConnection', 'RTCDataChannel',"
                               " 'RTCSessionDescription'].map(function (name) {"
                               "   try { window[name](); return 'called'; } catch (e) { return e.name; } })"),
              R"(["SecurityError","SecurityError","SecurityError","SecurityError"])");
    // The page tries to win the constructor back by assignment, deletion and redefinition. Any of
    // these may throw, which the catch swallows; what counts is that constructing still fails
    // afterwards.
    harness.evaluate("try { window.RTCPeerConnection = function () {}; delete window.RTCPeerConnection;"
                     " Object.defineProperty(window, 'RTCPeerConnection', { value: function () {} }); } catch (e) {}");
    EXPECT_EQ(harness.evaluate(kConstruct), "\"SecurityError|WebRTC disabled by Sorvanite Privacy Shield\"");

    EXPECT_EQ(harness.callAsync("try { await navigator.mediaDevices.getUserMedia({ video: true }); return 'granted'; }"
                                " catch (e) { return e.name + '|' + e.message; }"),
              "\"NotAllowedError|Media capture disabled by Sorvanite Privacy Shield\"");
    // Listing devices is not rejected but resolves to an empty list, so code that only counts
    // devices keeps working.
    EXPECT_EQ(harness.callAsync("return (await navigator.mediaDevices.enumerateDevices()).length;"), "0");
}

class ReaderMode : public PageScriptBehaviour {
protected:
    std::string toggle() { return harness.evaluate(std::string(TrackerBlocker::readerModeToggleScript)); }

    // Reads the overlay by position: the column's first child is the bar with label and button,
    // the second is the title, and the rest are the copied blocks. A change to that layout in the
    // script must be followed here. Gives null when no overlay is present.
    nlohmann::json overlay()
    {
        return evaluateJSON(R"((function () {
  var overlay = document.getElementById("__sorvanite_reader_overlay");
  if (!overlay) return null;
  var column = overlay.firstChild;
  var bar = column.children[0];
  return {
    overflow: document.documentElement.style.overflow,
    label: bar.children[0].textContent,
    button: bar.children[1].textContent,
    title: column.children[1].textContent,
    blocks: Array.from(column.children).slice(2).map(function (e) {
      return e.tagName.toLowerCase() + ":" + e.textContent;
    })
  };
})())");
    }
};

TEST_F(ReaderMode, ShowsTheArticlesBlocksAndTogglesOff)
{
    // The navigation text is long enough but lies outside the article, while the first paragraph
    // and the second list item are too short; all three must be missing. The empty h2 is kept, so
    // headings have no minimum length.
    ASSERT_TRUE(harness.loadHTML(R"(<!DOCTYPE html><html><head><title>Document Title</title></head><body>
<nav><p>Navigation text that is long enough to count.</p></nav>
<article>
  <h1>  Main Heading  </h1>
  <p>Exactly twenty-four ch.</p>
  <p>This paragraph is certainly longer than twenty-five characters.</p>
  <h2></h2>
  <ul><li>A list item that is long enough to qualify.</li><li>short item</li></ul>
  <blockquote>A quotation that is long enough to be kept.</blockquote>
  <pre>let code = "long enough to be kept";</pre>
  <p>Markup <b>&lt;stays&gt;</b> text, never HTML, in the copy.</p>
</article></body></html>)",
                                 kBaseURI));
    EXPECT_EQ(toggle(), "\"ON\"");
    auto shown = overlay();
    ASSERT_TRUE(shown.is_object());
    EXPECT_EQ(shown["overflow"], "hidden");
    EXPECT_EQ(shown["label"], "Sorvanite Reader Mode \xC2\xB7 localhost");
    EXPECT_EQ(shown["button"], "Exit Reader");
    // The article's heading, trimmed, wins over the document's title.
    EXPECT_EQ(shown["title"], "Main Heading");
    EXPECT_EQ(shown["blocks"], nlohmann::json::array({
                                   "h1:Main Heading",
                                   "p:This paragraph is certainly longer than twenty-five characters.",
                                   "h2:",
                                   "p:\xE2\x80\xA2 A list item that is long enough to qualify.",
                                   "blockquote:A quotation that is long enough to be kept.",
                                   "pre:let code = \"long enough to be kept\";",
                                   "p:Markup <stays> text, never HTML, in the copy.",
                               }));
    // The escaped characters were shown as text and the b element was not copied, so the overlay
    // contains no markup from the page.
    EXPECT_EQ(harness.evaluate("document.querySelectorAll('#__sorvanite_reader_overlay b').length"), "0");

    EXPECT_EQ(toggle(), "\"OFF\"");
    EXPECT_TRUE(overlay().is_null());
    EXPECT_EQ(harness.evaluate("document.documentElement.style.overflow"), "\"\"");

    EXPECT_EQ(toggle(), "\"ON\"");
    // The overlay's own button is the second way out and must undo the scroll lock just as the
    // toggle does.
    harness.evaluate("document.getElementById('__sorvanite_reader_overlay').firstChild.children[0].children[1].click()");
    EXPECT_TRUE(overlay().is_null());
    EXPECT_EQ(harness.evaluate("document.documentElement.style.overflow"), "\"\"");
}

TEST_F(ReaderMode, WithoutQualifyingElementsShowsTheBodyTextCutTo12000)
{
    std::string longText(13000, 'x');
    // The long text sits in a div, which does not qualify, and the paragraph is too short, so the
    // body text is used. With no heading or title, the host name stands in as title.
    ASSERT_TRUE(harness.loadHTML("<html><body><div>" + longText + "</div><p>tiny</p></body></html>", kBaseURI));
    EXPECT_EQ(toggle(), "\"ON\"");
    auto shown = overlay();
    EXPECT_EQ(shown["title"], "localhost");
    ASSERT_EQ(shown["blocks"].size(), 1u);
    // The body has more than 13000 characters, so 12000 shows that the text was cut.
    EXPECT_EQ(shown["blocks"][0], "p:" + std::string(12000, 'x'));
}

} // namespace
} // namespace sorvanite
