/*
 * Hooks WebKit's decide-policy signal for all web views and, at the first navigation that matches,
 * queues the caller's act on the main loop. The hook and the queued callback each hold their own
 * strong reference to the shared state, so an act already queued still runs after the object is
 * gone. decisionAsked sets seen and the queued callback sets acted, so the act is queued once and
 * acted() turns true only after it has returned.
 */
#include "AtNavigationDecision.h"

namespace sorvanite::test {

struct AtNavigationDecision::State {
    std::function<void()> act;
    // Only compared by address; the state holds no reference to the view.
    WebKitWebView* view;
    std::string address;
    bool seen = false;
    bool acted = false;
};

namespace {

using State = AtNavigationDecision::State;
using SharedState = std::shared_ptr<State>;

// A strong reference to the state for a GLib callback's data, and its release.
gpointer holdState(const SharedState& state)
{
    return std::make_unique<SharedState>(state).release();
}

void releaseState(gpointer data)
{
    // The temporary takes the holder back and deletes it at the end of the statement, which drops
    // one reference.
    std::unique_ptr<SharedState>(static_cast<SharedState*>(data));
}

bool isTheNavigation(const State& state, const GValue* values)
{
    if (state.view && WEBKIT_WEB_VIEW(g_value_get_object(&values[0])) != state.view)
        return false;
    if (g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return false;
    if (state.address.empty())
        return true;
    // The cast holds because the check above let only navigation actions through; other decisions
    // have another type.
    auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
    WebKitURIRequest* request = webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(decision));
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri && state.address == uri;
}

// Runs before the browser's own handler decides: the act waits for the main loop's next turn.
gboolean decisionAsked(GSignalInvocationHint*, guint count, const GValue* values, gpointer data)
{
    auto& state = **static_cast<SharedState*>(data);
    if (state.seen || count < 3 || !isTheNavigation(state, values))
        return TRUE;
    state.seen = true;
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto& state = **static_cast<SharedState*>(data);
            state.act();
            state.acted = true;
            return G_SOURCE_REMOVE;
        },
        holdState(*static_cast<SharedState*>(data)), releaseState);
    // TRUE keeps the hook installed. With FALSE GLib would remove it, and the destructor would
    // then ask for the removal of a hook that is gone.
    return TRUE;
}

} // namespace

AtNavigationDecision::AtNavigationDecision(std::function<void()> act, WebKitWebView* view, std::string address)
    : m_state(std::make_shared<State>(State{std::move(act), view, std::move(address)}))
    , m_signal(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW))
    , m_hook(g_signal_add_emission_hook(m_signal, 0, decisionAsked, holdState(m_state), releaseState))
{
}

AtNavigationDecision::~AtNavigationDecision()
{
    g_signal_remove_emission_hook(m_signal, m_hook);
}

bool AtNavigationDecision::acted() const
{
    return m_state->acted;
}

} // namespace sorvanite::test
