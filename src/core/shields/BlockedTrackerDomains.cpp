#include "shields/TrackerBlocker.h"

#include <array>

namespace sorvanite::TrackerBlocker {
namespace {

constexpr std::array<std::string_view, 119> kBlockedTrackerDomains{
    // advertising, tag management and analytics of one large advertising platform
    "google-analytics.com",
    "googletagmanager.com",
    "doubleclick.net",
    "googlesyndication.com",
    "googleadservices.com",
    "googletagservices.com",
    "adservice.google.com",
    "analytics.google.com",
    // a social network's pixel, SDK and audience network
    "connect.facebook.net",
    "pixel.facebook.com",
    "an.facebook.com",
    // session replay, heat maps and product analytics
    "hotjar.com",
    "hotjar.io",
    "fullstory.com",
    "mouseflow.com",
    "crazyegg.com",
    "luckyorange.com",
    "smartlook.com",
    "clarity.ms",
    "inspectlet.com",
    "logrocket.com",
    "logrocket.io",
    "heap.io",
    "heapanalytics.com",
    "mixpanel.com",
    "amplitude.com",
    "cdn.segment.com",
    "api.segment.io",
    "quantummetric.com",
    "contentsquare.net",
    // customer engagement and push messaging
    "onesignal.com",
    "braze.com",
    "pushwoosh.com",
    // mobile install attribution and deep links
    "appsflyer.com",
    "adjust.com",
    "branch.io",
    "kochava.com",
    "singular.net",
    "tenjin.io",
    // audience measurement and marketing-cloud collection
    "scorecardresearch.com",
    "quantserve.com",
    "comscore.com",
    "omtrdc.net",
    "demdex.net",
    "2o7.net",
    "everesttech.net",
    // retargeting and content-recommendation widgets
    "criteo.com",
    "criteo.net",
    "taboola.com",
    "outbrain.com",
    "adroll.com",
    "revcontent.com",
    // in-browser cryptocurrency miners
    "coinhive.com",
    "coin-hive.com",
    // ad exchanges, demand- and supply-side platforms, data brokers and identity graphs
    "adnxs.com",
    "rubiconproject.com",
    "pubmatic.com",
    "openx.net",
    "casalemedia.com",
    "indexww.com",
    "contextweb.com",
    "adsrvr.org",
    "mathtag.com",
    "bidswitch.net",
    "smartadserver.com",
    "yieldmo.com",
    "sharethrough.com",
    "triplelift.com",
    "33across.com",
    "spotxchange.com",
    "teads.tv",
    "media.net",
    "amazon-adsystem.com",
    "adform.net",
    "serving-sys.com",
    "turn.com",
    "bluekai.com",
    "krxd.net",
    "exelator.com",
    "tapad.com",
    "liveramp.com",
    "id5-sync.com",
    // ad verification
    "doubleverify.com",
    "adsafeprotected.com",
    "moatads.com",
    // publisher analytics
    "chartbeat.com",
    "chartbeat.net",
    "parsely.com",
    // performance monitoring and error telemetry
    "nr-data.net",
    "js-agent.newrelic.com",
    "browser.sentry-cdn.com",
    "ingest.sentry.io",
    "sessions.bugsnag.com",
    "browser-intake-datadoghq.com",
    "rum-http-intake.logs.datadoghq.com",
    // advertising pixels and conversion tags of search, social and video platforms
    "bat.bing.com",
    "www.google.com/pagead/conversion",
    "px.ads.linkedin.com",
    "snap.licdn.com",
    "analytics.twitter.com",
    "static.ads-twitter.com",
    "ct.pinterest.com",
    "ads.pinterest.com",
    "tr.snapchat.com",
    "sc-static.net",
    "analytics.tiktok.com/i18n/pixel",
    "business-api.tiktok.com",
    "alb.reddit.com",
    "events.redditmedia.com",
    // a search portal's web-analytics counters
    "mc.yandex.ru",
    "mc.yandex.com",
    // browser-fingerprinting services
    "fingerprint.com",
    "fpjs.io",
    "fpcdn.io",
    "openfpcdn.io",
    // bot-detection and device-reputation fingerprinting
    "online-metrix.net",
    "iesnare.com",
    "siftscience.com",
    "perimeterx.net",
};

} // namespace

std::span<const std::string_view> blockedTrackerDomains()
{
    return kBlockedTrackerDomains;
}

} // namespace sorvanite::TrackerBlocker
