#pragma once

#include <functional>
#include <memory>
#include <string>
#include <webkit/webkit.h>

namespace sorvanite::test {

// Runs `act` once, at the main loop's next turn and before anything else due then, after WebKit
// asks the navigation policy of `view` (of any view when null) about a navigation to `address`
// (to any address when empty): the browser has decided on it by then, and its load has not
// started.
class AtNavigationDecision {
public:
    explicit AtNavigationDecision(std::function<void()> act, WebKitWebView* view = nullptr, std::string address = {});
    ~AtNavigationDecision();
    AtNavigationDecision(const AtNavigationDecision&) = delete;
    AtNavigationDecision& operator=(const AtNavigationDecision&) = delete;

    bool acted() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    guint m_signal;
    gulong m_hook;
};

} // namespace sorvanite::test
