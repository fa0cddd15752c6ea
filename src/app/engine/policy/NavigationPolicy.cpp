#include "engine/policy/NavigationPolicy.h"

#include "base/TorProxy.h"
#include "base/UnicodeText.h"
#include "base/UrlQuery.h"
#include "base/WebHost.h"
#include "base/WebScheme.h"
#include "engine/policy/HxSearchPlan.h"
#include "engine/policy/ReissueMemory.h"
#include "shields/HttpsUpgrade.h"
#include "shields/TrackerBlocker.h"

namespace sorvanite::NavigationPolicy {

namespace {

using Decision = NavigationDecision;

Decision decided(Decision::Value value)
{
    return Decision{std::move(value)};
}

// The scheme of an address text that Url cannot split: the text before the first ":".
std::string_view schemeOfText(std::string_view address)
{
    auto colon = address.find(':');
    return colon == std::string_view::npos ? std::string_view{} : address.substr(0, colon);
}

bool isInternalScheme(std::string_view scheme)
{
    return scheme == searchScheme || scheme == actionScheme || scheme == allowClassicalScheme;
}

// The engine's own pages and its own loads may use the internal addresses; a server's redirect
// never may, even while the tab still shows an engine page (its "Retry" link, say).
bool mayUseInternalAddresses(const NavigationAction& action, const NavigationContext& context)
{
    return context.hasTab && !action.isRedirect && (context.isEnginePendingLoad || context.showsEnginePage);
}

// "sorvanite-allow-classical://proceed?url=<address>": the address and its lower-cased host, or
// none when the link names no usable target.
std::optional<Decision::AllowClassical> allowClassicalTarget(const Url& url)
{
    auto value = UrlQuery::firstValue(url, "url");
    if (!value)
        return std::nullopt;
    auto target = Url::parse(*value);
    if (!target)
        return std::nullopt;
    auto host = target->host();
    if (!host)
        return std::nullopt;
    return Decision::AllowClassical{UnicodeText::lowercased(*host), std::move(*target)};
}

bool isLoopbackAddress(const Url& url)
{
    auto host = WebHost::ofAddress(url.absoluteString());
    return host && TorProxy::isLoopbackHost(*host);
}

bool wasReissued(const NavigationContext& context, const Url& address)
{
    return context.reissued && context.reissued->contains(address.absoluteString());
}

} // namespace

bool isMainFrame(const NavigationAction& action, const NavigationContext& context)
{
    if (context.isEnginePendingLoad)
        return true;
    // A redirect keeps the type of the load it redirects, which for the engine's own loads says
    // nothing about the frame; the web view tells the main frame's own.
    if (action.isRedirect)
        return context.isMainFrameRedirect;
    switch (action.type) {
    case NavigationType::backForward:
    case NavigationType::reload:
    case NavigationType::formResubmitted:
        return true;
    case NavigationType::linkActivated:
    case NavigationType::formSubmitted:
        return action.isUserGesture;
    case NavigationType::other:
        return false;
    }
    return false;
}

bool isCertainlyMainFrame(const NavigationAction& action, const NavigationContext& context)
{
    // A navigation asking for a new window is never the tab's own.
    return action.hasTargetFrame && (context.isEnginePendingLoad || (action.isRedirect && context.isMainFrameRedirect));
}

NavigationDecision decide(const NavigationAction& action, const NavigationContext& context)
{
    if (action.address.empty())
        return decided(Decision::Allow{});

    auto url = Url::parse(action.address);
    std::string_view scheme = url ? url->scheme().value_or("") : schemeOfText(action.address);

    if (isInternalScheme(scheme)) {
        if (scheme == allowClassicalScheme) {
            if (!context.hasTab || action.isRedirect || !context.downgradeWarningHost)
                return decided(Decision::Cancel{});
            if (auto allow = url ? allowClassicalTarget(*url) : std::nullopt) {
                if (allow->host != *context.downgradeWarningHost)
                    return decided(Decision::Cancel{});
                return decided(std::move(*allow));
            }
            // No usable target: not an allow, so it goes on like any other address.
        } else {
            if (!mayUseInternalAddresses(action, context))
                return decided(Decision::Cancel{});
            if (scheme == actionScheme)
                return decided(Decision::RunAction{url ? url->host().value_or("") : std::string{}});
            if (url)
                return decided(Decision::RunSearch{HxSearchPlan::queryValue(*url, "q").value_or(""),
                                                         HxSearchPlan::queryValue(*url, "engine").value_or("")});
        }
    }

    if (!context.hasTab)
        return decided(Decision::Allow{});
    // WebKit hands over normalised addresses; one that cannot even be split is refused rather
    // than let past checks that could not read it.
    if (!url)
        return decided(Decision::Cancel{});

    const bool isWeb = hasWebScheme(*url);

    // A link asking for a new window acts in its new tab, whose own load meets every step below;
    // the tab it was clicked in stays as it is.
    if (isWeb && action.type == NavigationType::linkActivated && !action.hasTargetFrame && !action.asksForDownload)
        return decided(Decision::OpenInNewTab{*url});

    const bool mainFrame = isMainFrame(action, context);
    const bool reissuable = isCertainlyMainFrame(action, context);
    const bool loopback = isWeb && isLoopbackAddress(*url);

    if (isWeb && !loopback && context.killSwitchEnabled) {
        bool isProtected = context.tunnelProtects && context.tunnelProtects();
        if (!isProtected) {
            if (reissuable)
                return decided(Decision::ShowKillSwitchPage{*url, context.tunnelMode});
            // Maybe a frame's: it is refused where it stands. A held session refuses it at its
            // proxy, in its frame, or, when it is the main frame's after all, as a failed load
            // that the engine shows as the kill-switch page (only the main frame's loads report
            // failures). Without the hold, and for a new window, it is not started at all.
            if (context.sessionHeldByKillSwitch && action.hasTargetFrame)
                return decided(Decision::Allow{false});
            return decided(Decision::Cancel{});
        }
    }

    if (isWeb && context.spywareShieldEnabled && context.checkSpyware) {
        if (auto match = context.checkSpyware(*url)) {
            // Any other new window is not opened at all rather than blocked in the opener.
            if (!action.hasTargetFrame)
                return decided(Decision::Cancel{});
            return decided(Decision::ShowSpywareBlockPage{*url, std::move(*match), reissuable});
        }
    }

    if (reissuable && context.httpsOnlyEnabled && HttpsUpgrade::applies(*url)) {
        auto upgraded = HttpsUpgrade::upgraded(*url);
        if (!upgraded)
            return decided(Decision::Cancel{});
        if (wasReissued(context, *upgraded))
            return decided(Decision::ShowUpgradeLoopError{*url});
        return decided(Decision::Reissue{std::move(*upgraded), Decision::Reissue::Reason::httpsUpgrade, upgradeStatusText(*url)});
    }

    if (reissuable && action.hasTargetFrame && context.stripTrackingParams && isWeb) {
        auto stripped = TrackerBlocker::stripTrackingParameters(*url);
        if (stripped.strippedCount > 0 && stripped.url != *url && !wasReissued(context, stripped.url))
            return decided(Decision::Reissue{std::move(stripped.url), Decision::Reissue::Reason::trackingParameters, std::nullopt});
    }

    if (action.asksForDownload)
        return decided(Decision::Download{});

    return decided(Decision::Allow{mainFrame && action.hasTargetFrame});
}

std::string upgradeStatusText(const Url& from)
{
    return "Upgraded http:// \u2192 https:// (" + UnicodeText::lowercased(from.host().value_or("")) + ")";
}

} // namespace sorvanite::NavigationPolicy
