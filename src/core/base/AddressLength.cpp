#include "base/AddressLength.h"

namespace sorvanite::AddressLength {

std::string shown(std::string_view address)
{
    // No more bytes than the limit: no more characters either.
    if (address.size() <= shownMaximum)
        return std::string(address);
    // Every byte but a continuation byte starts a character. `cut` ends the characters kept
    // before the ellipsis; a text that turns out short enough is kept whole.
    std::size_t characters = 0;
    std::size_t cut = 0;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if ((static_cast<unsigned char>(address[i]) & 0xC0) == 0x80)
            continue;
        if (characters == shownMaximum - 1)
            cut = i;
        if (++characters > shownMaximum)
            return std::string(address.substr(0, cut)) + "\u2026";
    }
    return std::string(address);
}

std::string kept(std::string_view address)
{
    return isTooLong(address) ? shown(address) : std::string(address);
}

} // namespace sorvanite::AddressLength
