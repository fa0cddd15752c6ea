#include "engine/policy/PageDialogOrigin.h"

#include "base/Hex.h"
#include "crypto/SecureRandom.h"

namespace sorvanite::PageDialogOrigin {

namespace {

constexpr std::size_t kMarkBytes = 16;

// Random hexadecimal text made once per process; empty when no randomness was available.
const std::string& processMark()
{
    static const std::string mark = [] {
        auto bytes = SecureRandom::bytes(kMarkBytes);
        return bytes ? Hex::encode(*bytes) : std::string();
    }();
    return mark;
}

// Runs before the page's scripts, so the functions it keeps are the browser's own. The wrappers
// build fresh arrays and call through the kept Reflect.apply, so no prototype the page changes
// later sees the mark; the mark is not in the wrappers' own source text.
std::string scriptSource(std::string_view mark)
{
    return R"JS((() => {
  const mark = ")JS" + std::string(mark) + R"JS(";
  const apply = Reflect.apply;
  const text = (value) => value === undefined ? "" : `${value}`;
  const originals = { alert: window.alert, confirm: window.confirm, prompt: window.prompt };
  window.alert = function alert(message) { return apply(originals.alert, window, [mark + text(message)]); };
  window.confirm = function confirm(message) { return apply(originals.confirm, window, [mark + text(message)]); };
  window.prompt = function prompt(message, defaultText) {
    return apply(originals.prompt, window, defaultText === undefined ? [mark + text(message)] : [mark + text(message), defaultText]);
  };
})();)JS";
}

} // namespace

const std::optional<UserScript>& markingScript()
{
    static const std::optional<UserScript> script = []() -> std::optional<UserScript> {
        if (processMark().empty())
            return std::nullopt;
        UserScript marking;
        marking.source = scriptSource(processMark());
        marking.injectionTime = UserScript::InjectionTime::atDocumentStart;
        marking.forMainFrameOnly = true;
        return marking;
    }();
    return script;
}

Origin classify(std::string_view message)
{
    return classify(message, processMark());
}

Origin classify(std::string_view message, std::string_view mark)
{
    if (mark.empty() || !message.starts_with(mark))
        return {false, std::string(message)};
    message.remove_prefix(mark.size());
    return {true, std::string(message)};
}

} // namespace sorvanite::PageDialogOrigin
