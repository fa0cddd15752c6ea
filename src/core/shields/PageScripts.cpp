/*
 * Assembles the JavaScript that goes into web pages: source fragments held as raw strings are
 * joined into one protective script, while the reader overlay script is complete on its own.
 * antiFingerprintAndWebRTCScript draws a nonzero random seed and hands it with the two switches to
 * buildAntiFingerprintScriptSource, which places the seed's digits between the two hardening
 * halves. Those halves are valid JavaScript only when joined with a number between them. No state
 * is kept between calls, so each call that returns a script has drawn its own seed.
 */
#include "crypto/SecureRandom.h"
#include "shields/TrackerBlocker.h"

#include <array>

namespace sorvanite::TrackerBlocker {
namespace {

// Makes the WebRTC constructors throw and media capture fail; the page cannot put them back.
constexpr std::string_view kWebRTCPart = R"JS(  try {
    var __hxRTCBlocked = function () {
      throw new DOMException("WebRTC disabled by Sorvanite Privacy Shield", "SecurityError");
    };
    ["RTCPeerConnection", "webkitRTCPeerConnection", "mozRTCPeerConnection", "RTCDataChannel",
     "RTCSessionDescription"].forEach(function (name) {
      if (name in window) {
        Object.defineProperty(window, name, { value: __hxRTCBlocked, writable: false, configurable: false });
      }
    });
    var __hxMedia = navigator.mediaDevices;
    if (__hxMedia) {
      if (__hxMedia.getUserMedia) {
        __hxMedia.getUserMedia = function () {
          return Promise.reject(new DOMException("Media capture disabled by Sorvanite Privacy Shield", "NotAllowedError"));
        };
      }
      if (__hxMedia.enumerateDevices) {
        __hxMedia.enumerateDevices = function () { return Promise.resolve([]); };
      }
    }
  } catch (e) {})JS";

// Blurs the fingerprinting surfaces with small noise from a per-script seed; the seed is
// inserted between the two halves.
constexpr std::string_view kHardeningPartHead = R"JS(  try {
    var __hxSeed = )JS";

// Opens with the end of the seed assignment begun in the head; >>> 0 keeps the seed an unsigned
// 32-bit number. The canvas step is a multiple of four, so i stays on a red byte and state % 3
// picks red, green or blue. A 100 by 100 image has 40000 bytes: 40000 / 64 is 625, rounded down to
// 624, so 65 bytes change. toDataURL reads its patch through the saved original getImageData,
// which keeps the patch from getting noise twice. The audio marker is needed because
// getChannelData returns the buffer's live samples, where repeated calls would add up noise.
constexpr std::string_view kHardeningPartTail = R"JS( >>> 0;
    // One step of the mulberry32 mixing function; its output is the next state.
    var __hxNext = function (state) {
      var t = (state + 0x6D2B79F5) >>> 0;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return (t ^ (t >>> 14)) >>> 0;
    };
    var __hxGetter = function (value) {
      return { get: function () { return value; }, configurable: true };
    };

    Object.defineProperty(navigator, "hardwareConcurrency", __hxGetter(4));
    Object.defineProperty(navigator, "deviceMemory", __hxGetter(4));
    Object.defineProperty(navigator, "webdriver", __hxGetter(false));
    if (navigator.getBattery) {
      navigator.getBattery = function () { return Promise.reject(new Error("Disabled by Sorvanite Shield")); };
    }
    if ("connection" in navigator) {
      try { Object.defineProperty(navigator, "connection", __hxGetter(undefined)); } catch (e) {}
    }

    if (typeof CanvasRenderingContext2D !== "undefined") {
      // Flips the lowest bit of one colour byte (never alpha) per step, the same way for the same
      // seed and size.
      var __hxNoise = function (imageData) {
        try {
          if (!imageData || !imageData.data || imageData.data.length < 16) return imageData;
          var data = imageData.data;
          var state = (__hxSeed ^ (imageData.width << 16) ^ imageData.height) >>> 0;
          var step = Math.max(4, Math.floor(data.length / 64) & ~3);
          for (var i = 0; i < data.length; i += step) {
            state = __hxNext(state);
            var target = i + (state % 3);
            if (target < data.length) data[target] ^= 1;
          }
        } catch (e) {}
        return imageData;
      };
      var __hxGetImageData = CanvasRenderingContext2D.prototype.getImageData;
      CanvasRenderingContext2D.prototype.getImageData = function () {
        return __hxNoise(__hxGetImageData.apply(this, arguments));
      };
      if (typeof HTMLCanvasElement !== "undefined") {
        var __hxToDataURL = HTMLCanvasElement.prototype.toDataURL;
        HTMLCanvasElement.prototype.toDataURL = function () {
          try {
            if (this.width > 0 && this.height > 0 && this.width <= 1024 && this.height <= 512) {
              var context = this.getContext("2d");
              if (context) {
                var patch = __hxGetImageData.call(context, 0, 0, Math.min(16, this.width), Math.min(16, this.height));
                context.putImageData(__hxNoise(patch), 0, 0);
              }
            }
          } catch (e) {}
          return __hxToDataURL.apply(this, arguments);
        };
      }
    }

    ["WebGLRenderingContext", "WebGL2RenderingContext"].forEach(function (name) {
      var prototype = window[name] && window[name].prototype;
      if (!prototype || !prototype.getParameter) return;
      var getParameter = prototype.getParameter;
      prototype.getParameter = function (parameter) {
        if (parameter === 37445) return "Apple Inc.";
        if (parameter === 37446) return "Apple GPU";
        return getParameter.apply(this, arguments);
      };
    });

    if (typeof AudioBuffer !== "undefined" && AudioBuffer.prototype.getChannelData) {
      var __hxGetChannelData = AudioBuffer.prototype.getChannelData;
      AudioBuffer.prototype.getChannelData = function () {
        var samples = __hxGetChannelData.apply(this, arguments);
        try {
          if (samples && samples.length > 0 && !samples.__hxHardened) {
            var state = __hxSeed;
            var stride = Math.max(1, Math.floor(samples.length / 32));
            for (var i = 0; i < samples.length; i += stride) {
              state = __hxNext(state);
              samples[i] += (state & 1) ? 0.0000001 : -0.0000001;
            }
            Object.defineProperty(samples, "__hxHardened", { value: true, enumerable: false });
          }
        } catch (e) {}
        return samples;
      };
    }
  } catch (e) {})JS";

} // namespace

const std::string_view torLimitationsNotice =
    "Tor SOCKS5 Routing Notice: Sorvanite routes WebKit tab connections over your local Tor/Orbot SOCKS5 proxy "
    "and disables JavaScript WebRTC APIs when Tor is active. However, Apple WKWebView is not Tor Browser: it does "
    "not match Tor Browser's uniform letterboxing, canvas/font anti-fingerprinting, or Tor circuit isolation per "
    "tab. For high-risk anonymity, use official Tor Browser or Tails.";

// The overlay's fixed id tells whether reader mode is on: a second run finds the element and
// removes it, and the exit button does the same cleanup. Text shorter than 25 characters is
// dropped unless it is an h1, h2 or h3, so a ten-character list item vanishes while a
// ten-character heading stays. When nothing qualifies, up to 12000 characters of the root's text
// become one paragraph. Page text goes in through textContent, so markup characters in it are
// shown and not parsed. List items become paragraphs with a bullet, since the column has no list
// element around them.
const std::string_view readerModeToggleScript = R"JS((function () {
  var overlayId = "__sorvanite_reader_overlay";
  var existing = document.getElementById(overlayId);
  if (existing) {
    existing.remove();
    document.documentElement.style.overflow = "";
    return "OFF";
  }

  var textOf = function (element) { return (element.innerText || "").trim(); };
  var root = document.querySelector('article, main, [role="main"]') || document.body;
  var firstHeading = document.querySelector("h1");
  var title = (firstHeading && textOf(firstHeading)) || document.title || location.hostname;

  var blocks = [];
  root.querySelectorAll("h1, h2, h3, p, blockquote, pre, li").forEach(function (element) {
    var tag = element.tagName.toLowerCase();
    var text = textOf(element);
    if (text.length >= 25 || tag === "h1" || tag === "h2" || tag === "h3") blocks.push({ tag: tag, text: text });
  });
  if (blocks.length === 0) blocks.push({ tag: "p", text: (root.innerText || "").slice(0, 12000) });

  var overlay = document.createElement("div");
  overlay.id = overlayId;
  overlay.style.cssText = "position:fixed;inset:0;z-index:2147483647;background:#0d1117;color:#e6edf3;overflow-y:auto;padding:42px 24px 80px;font-family:-apple-system,BlinkMacSystemFont,Georgia,serif;line-height:1.72;font-size:18px;";
  var column = document.createElement("div");
  column.style.cssText = "max-width:740px;margin:0 auto;";

  var bar = document.createElement("div");
  bar.style.cssText = "display:flex;justify-content:space-between;align-items:center;margin-bottom:24px;padding-bottom:12px;border-bottom:1px solid rgba(255,255,255,0.12);font-family:-apple-system,sans-serif;font-size:12px;color:#8b949e;";
  var label = document.createElement("span");
  label.textContent = "Sorvanite Reader Mode \u00B7 " + location.hostname;
  var exit = document.createElement("button");
  exit.textContent = "Exit Reader";
  exit.style.cssText = "background:rgba(56,189,248,0.16);color:#7dd3fc;border:1px solid rgba(56,189,248,0.35);border-radius:8px;padding:5px 12px;cursor:pointer;font-size:12px;";
  exit.addEventListener("click", function () {
    overlay.remove();
    document.documentElement.style.overflow = "";
  });
  bar.appendChild(label);
  bar.appendChild(exit);
  column.appendChild(bar);

  var heading = document.createElement("h1");
  heading.textContent = title;
  heading.style.cssText = "font-size:30px;line-height:1.25;margin:0 0 22px;color:#f8fafc;font-family:-apple-system,sans-serif;";
  column.appendChild(heading);

  var styles = {
    pre: "background:#161b22;padding:14px;border-radius:8px;overflow-x:auto;font-family:ui-monospace,monospace;font-size:13px;",
    blockquote: "border-left:3px solid #38bdf8;margin:16px 0;padding:4px 16px;color:#94a3b8;",
    h2: "margin:24px 0 10px;color:#f1f5f9;font-family:-apple-system,sans-serif;",
    h3: "margin:24px 0 10px;color:#f1f5f9;font-family:-apple-system,sans-serif;"
  };
  blocks.forEach(function (block) {
    var isItem = block.tag === "li";
    var element = document.createElement(isItem ? "p" : block.tag);
    element.textContent = isItem ? "\u2022 " + block.text : block.text;
    element.style.cssText = styles[block.tag] || "margin:0 0 16px;";
    column.appendChild(element);
  });

  overlay.appendChild(column);
  document.documentElement.style.overflow = "hidden";
  document.body.appendChild(overlay);
  return "ON";
})())JS";

// Wraps the chosen parts in one function, so their var declarations do not become globals of the
// page, while the hardening code can still share its seed and helpers through that scope. With
// both switches off the result is a function with an empty body, a case
// antiFingerprintAndWebRTCScript avoids by returning earlier.
std::string buildAntiFingerprintScriptSource(bool blockWebRTC, bool hardenFingerprint, std::uint32_t sessionSeed)
{
    std::string body;
    if (blockWebRTC)
        body += kWebRTCPart;
    if (hardenFingerprint) {
        // The newline is needed only between two parts; the wrapper below supplies those at the
        // edges.
        if (!body.empty())
            body += '\n';
        // A seed of 305419896 makes the joined text read "var __hxSeed = 305419896 >>> 0;".
        body += kHardeningPartHead;
        body += std::to_string(sessionSeed);
        body += kHardeningPartTail;
    }
    return "(function(){\n" + body + "\n})();";
}

// Draws the seed even when only the WebRTC part is wanted and the source will not contain it, so a
// failing random generator stops that case too. On failure the caller gets the error and no
// script, rather than a script with a predictable seed.
CryptoResult<std::optional<UserScript>> antiFingerprintAndWebRTCScript(bool blockWebRTC, bool hardenFingerprint)
{
    // An empty optional is a success without a script, which callers must tell apart from the
    // error below.
    if (!blockWebRTC && !hardenFingerprint)
        return std::optional<UserScript>();
    std::uint32_t seed = 0;
    // Zero stands for a seed not yet drawn, so four zero bytes run the loop again; the remaining
    // values stay equally likely.
    while (seed == 0) {
        std::array<std::uint8_t, 4> bytes{};
        if (auto filled = SecureRandom::fill(bytes); !filled)
            return std::unexpected(std::move(filled.error()));
        // Joins the bytes with the first one highest: 0x12, 0x34, 0x56, 0x78 give 0x12345678,
        // which is 305419896. The casts come before the shifts because a byte would otherwise be
        // promoted to a signed int, and a first byte of 0x80 or more would reach its sign bit.
        seed = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16
            | static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    }
    // Injection at document start puts the replacements in place before the page's own scripts can
    // call or save the original functions.
    return UserScript{buildAntiFingerprintScriptSource(blockWebRTC, hardenFingerprint, seed),
                      UserScript::InjectionTime::atDocumentStart, false};
}

} // namespace sorvanite::TrackerBlocker
