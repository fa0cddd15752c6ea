/*
 * Turns the text of a client's first frame into a command, and builds the command and reply texts
 * exchanged with a relay. Parsing and reading replies share replyText(), so both sides treat white
 * space and invalid UTF-8 alike.
 */
#include "tunnel/RelayCommand.h"

#include "base/UnicodeText.h"

namespace sorvanite {

std::string RelayCommand::replyText(ByteView plaintext)
{
    std::string_view text = asText(plaintext);
    return UnicodeText::isValidUtf8(text) ? UnicodeText::trimmed(text) : std::string();
}

RelayCommand RelayCommand::parse(ByteView plaintext)
{
    std::string text = replyText(plaintext);
    if (text == "PING")
        return {Kind::ping, {}};
    constexpr std::string_view prefix = "CONNECT ";
    // The text is already trimmed, so a bare "CONNECT " has lost its space and yields
    // expectedConnect, not badTarget.
    if (!text.starts_with(prefix))
        return {Kind::expectedConnect, {}};
    // Extra blanks after the prefix go too: "CONNECT   host:443" leaves "host:443" for the target
    // parser.
    std::string_view rest = std::string_view(text).substr(prefix.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
        rest.remove_suffix(1);
    auto target = TunnelTarget::parse(rest);
    if (!target)
        return {Kind::badTarget, {}};
    return {Kind::connect, std::move(*target)};
}

std::string_view RelayCommand::refusalReply() const
{
    switch (kind) {
    case Kind::ping:
        return pongReply;
    case Kind::badTarget:
        return "ERR:Bad target\n";
    case Kind::expectedConnect:
        return "ERR:Expected CONNECT\n";
    // A valid connect has no refusal, so it falls through to the empty view.
    case Kind::connect:
        break;
    }
    return {};
}

std::string RelayCommand::connectCommand(std::string_view host, std::uint16_t port)
{
    return "CONNECT " + std::string(host) + ":" + std::to_string(port) + "\n";
}

} // namespace sorvanite
