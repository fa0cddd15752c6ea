/*
 * Builds a text id for a sheet; share sheets with equal file lists get equal ids, and an empty
 * list gives "share-".
 */
#include "engine/ActiveSheet.h"

namespace sorvanite {

std::string ActiveSheet::id() const
{
    if (kind != Kind::shareItems)
        return std::string(rawValue(kind));
    std::string text = "share-";
    for (std::size_t index = 0; index < shareItems.size(); ++index) {
        if (index > 0)
            text += "|";
        text += shareItems[index].string();
    }
    return text;
}

} // namespace sorvanite
