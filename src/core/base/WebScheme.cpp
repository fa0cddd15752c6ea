#include "base/WebScheme.h"

#include "base/UnicodeText.h"

#include <string>

namespace sorvanite {
namespace {

constexpr std::string_view scriptScheme = "javascript";

bool isC0ControlOrSpace(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

bool isTabOrLineBreak(char c)
{
    return c == '\t' || c == '\n' || c == '\r';
}

char asciiLowercased(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// How the start of a text reads against "javascript:".
enum class SchemeReading {
    script,      // it begins with "javascript:"
    notScript,   // it does not, decided at `decidedAt`
    undecided,   // the text ended before it could tell
};

struct SchemeVerdict {
    SchemeReading reading = SchemeReading::undecided;
    // The position of the character that decided it (for notScript).
    std::size_t decidedAt = 0;
};

// Whether `text`, read as a WHATWG URL parser reads its start, begins with "javascript:".
SchemeVerdict readScheme(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size() && isC0ControlOrSpace(text[begin]))
        ++begin;
    std::size_t matched = 0;
    for (std::size_t i = begin; i < text.size(); ++i) {
        char c = text[i];
        if (isTabOrLineBreak(c))
            continue;
        if (matched == scriptScheme.size())
            return c == ':' ? SchemeVerdict{SchemeReading::script} : SchemeVerdict{SchemeReading::notScript, i};
        if (asciiLowercased(c) != scriptScheme[matched])
            return {SchemeReading::notScript, i};
        ++matched;
    }
    return {};
}

} // namespace

bool hasWebScheme(const Url& url)
{
    auto scheme = UnicodeText::lowercased(url.scheme().value_or(""));
    return scheme == "http" || scheme == "https";
}

bool isBlankPageAddress(const Url& url)
{
    return UnicodeText::lowercased(url.scheme().value_or("")) == "about" && url.path() == "blank";
}

bool isScriptAddress(std::string_view text)
{
    // Only the scheme matters, and it stands at the start: a bounded prefix of the text, decoded
    // a bounded number of times, decides. A text whose scheme those bounds cannot settle (longer
    // leading blanks, deeper nesting of escapes) is taken for a script address.
    const bool cut = text.size() > scriptAddressPrefixLimit;
    std::string prefix(text.substr(0, scriptAddressPrefixLimit));
    for (std::size_t pass = 0;; ++pass) {
        if (cut) {
            // An escape the cut split would decode otherwise in the whole text: it and what
            // follows are not read.
            auto percent = prefix.find('%', prefix.size() >= 2 ? prefix.size() - 2 : 0);
            if (percent != std::string::npos)
                prefix.resize(percent);
        }
        SchemeVerdict verdict = readScheme(prefix);
        if (verdict.reading == SchemeReading::script)
            return true;
        if (verdict.reading == SchemeReading::undecided)
            return cut;
        // Decoding changes nothing before the first escape: when the scheme was decided before
        // any, no further pass can change it.
        auto firstEscape = prefix.find('%');
        if (firstEscape == std::string::npos || firstEscape > verdict.decidedAt)
            return false;
        std::string decoded = percentDecoded(prefix);
        if (decoded == prefix)
            return false;
        if (pass == scriptAddressDecodingPasses)
            return true;
        prefix = std::move(decoded);
    }
}

} // namespace sorvanite
