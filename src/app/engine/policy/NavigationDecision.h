#pragma once

#include "base/Url.h"
#include "threat/SpywareMatch.h"
#include "tunnel/QuantumVPNMode.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace sorvanite {

// The navigation policy's answer to one navigation: what WebKit is told (allow, ignore or
// download) and what the engine then does to the tab. Every alternative but `Allow` and
// `Download` tells WebKit to ignore the navigation.
struct NavigationDecision {
    // Let WebKit load it. For a main-frame navigation the engine records activity and, for a
    // web address, clears the tab's start-page and blank-page flags and its search, and
    // remembers the address as the tab's last requested one.
    struct Allow {
        bool isMainFrame = false;
        bool operator==(const Allow&) const = default;
    };
    // Ignore it; nothing else changes.
    struct Cancel {
        bool operator==(const Cancel&) const = default;
    };
    // An "hxsearch" address from one of the engine's own pages: the decoded "q" and "engine"
    // values (either empty when missing). The engine sets the search provider and runs the query.
    struct RunSearch {
        std::string query;
        std::string engine;
        bool operator==(const RunSearch&) const = default;
    };
    // A "sorvanite-action" address from one of the engine's own pages: the action named by its
    // host (empty without one; the engine ignores names it does not know). Records activity.
    struct RunAction {
        std::string name;
        bool operator==(const RunAction&) const = default;
    };
    // The "Proceed Anyway" link of the downgrade warning: allow classical TLS for `host`
    // (lower-cased) until the burn and load `target` in the tab.
    struct AllowClassical {
        std::string host;
        Url target;
        bool operator==(const AllowClassical&) const = default;
    };
    // The tunnel does not protect traffic: show the kill-switch page for `target` in the tab.
    // Only ever for a navigation that is certainly the main frame's, so the page stands for the
    // tab's own address and never a frame's.
    struct ShowKillSwitchPage {
        Url target;
        QuantumVPNMode mode = QuantumVPNMode::off;
        bool operator==(const ShowKillSwitchPage&) const = default;
    };
    // A spyware indicator matched: record the detection (action `detectionAction`, the
    // address's text as target) and show the block page in the tab. The page stands for `target`
    // only when the navigation is certainly the main frame's: one that may be a frame's is
    // never asked for again as the tab's page.
    struct ShowSpywareBlockPage {
        static constexpr std::string_view detectionAction = "Blocked Navigation";
        Url target;
        SpywareMatch match;
        bool isCertainlyMainFrame = true;
        bool operator==(const ShowSpywareBlockPage&) const = default;
    };
    // Load `address` afresh in the tab (60-second request, nothing of the old request kept), after
    // remembering it in the tab's re-issue memory. An HTTPS upgrade also sets the tab's TLS status
    // text.
    struct Reissue {
        enum class Reason { httpsUpgrade, trackingParameters };
        Url address;
        Reason reason = Reason::httpsUpgrade;
        std::optional<std::string> tlsStatusText;
        bool operator==(const Reissue&) const = default;
    };
    // The upgraded address was already re-issued since the last commit and came back as plain
    // HTTP (a server that redirects https:// to http://): show the error page for `failedAddress`
    // with `message`, instead of upgrading for ever.
    struct ShowUpgradeLoopError {
        static constexpr std::string_view message =
            "The server keeps sending this page from https:// back to http://, so HTTPS-Only mode stopped loading it.";
        Url failedAddress;
        bool operator==(const ShowUpgradeLoopError&) const = default;
    };
    // Turn the navigation into a download; records activity.
    struct Download {
        bool operator==(const Download&) const = default;
    };
    // A link that asks for a new window: open `address` in a new selected tab; records activity.
    struct OpenInNewTab {
        Url address;
        bool operator==(const OpenInNewTab&) const = default;
    };

    using Value = std::variant<Allow, Cancel, RunSearch, RunAction, AllowClassical, ShowKillSwitchPage,
                               ShowSpywareBlockPage, Reissue, ShowUpgradeLoopError, Download, OpenInNewTab>;
    Value value;

    // What WebKit is told: true for Allow, false for everything that ignores the navigation
    // (Download answers with a download instead).
    bool letsWebKitLoad() const { return std::holds_alternative<Allow>(value); }

    template<typename T>
    const T* as() const { return std::get_if<T>(&value); }

    bool operator==(const NavigationDecision&) const = default;
};

} // namespace sorvanite
