/*
 * Builds the git author address for a pseudonym. The constructor trims both texts, and the address
 * method trims them again because the fields are public and can be set directly.
 */
#include "github/PseudonymousGitIdentity.h"

#include "base/UnicodeText.h"
#include "github/GitHubHosts.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace sorvanite {
namespace {

// Every code point has a Unicode numeric type (digits, numerals and number forms of any script).
bool isAllNumeric(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto length = static_cast<std::int32_t>(text.size());
    // ICU indexes with 32-bit integers, so a text too long for one is turned down here instead of
    // being read with a wrapped length.
    if (static_cast<std::size_t>(length) != text.size())
        return false;
    std::int32_t index = 0;
    while (index < length) {
        UChar32 c;
        U8_NEXT(bytes, index, length, c);
        // U8_NEXT gives a negative value for ill-formed UTF-8, which thus counts as not numeric.
        if (c < 0 || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_NONE)
            return false;
    }
    return true;
}

} // namespace

PseudonymousGitIdentity::PseudonymousGitIdentity(std::string_view handle, std::string_view numericUserID)
    : handle(UnicodeText::trimmed(handle))
    , numericUserID(UnicodeText::trimmed(numericUserID))
{
}

bool PseudonymousGitIdentity::isConfigured() const
{
    return !UnicodeText::isBlank(handle);
}

std::string PseudonymousGitIdentity::noreplyEmail() const
{
    std::string name = UnicodeText::trimmed(handle);
    if (name.empty())
        return {};
    std::string domain(GitHubHosts::noreplyMailDomain);
    std::string identifier = UnicodeText::trimmed(numericUserID);
    // The empty check is needed because isAllNumeric finds nothing to object to in an empty text.
    if (!identifier.empty() && isAllNumeric(identifier))
        return identifier + "+" + name + "@" + domain;
    return name + "@" + domain;
}

} // namespace sorvanite
