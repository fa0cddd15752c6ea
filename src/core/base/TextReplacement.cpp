/*
 * Copies the text between matches and puts the replacement in each gap.
 */
#include "base/TextReplacement.h"

namespace sorvanite {

std::string replacingAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    // An empty `from` would match without advancing, so the loop is skipped and the text returned
    // unchanged.
    for (std::size_t position = text.find(from); !from.empty() && position != std::string_view::npos;
         position = text.find(from, start)) {
        out.append(text, start, position - start);
        out.append(to);
        start = position + from.size();
    }
    out.append(text, start);
    return out;
}

} // namespace sorvanite
