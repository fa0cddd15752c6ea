#include "engine/ActiveSheet.h"

namespace sorvanite {

std::string ActiveSheet::id() const
{
    switch (kind) {
    case Kind::shareItems: {
        std::string text = "share-";
        for (std::size_t index = 0; index < shareItems.size(); ++index) {
            if (index > 0)
                text += "|";
            text += shareItems[index].string();
        }
        return text;
    }
    case Kind::tabs:
        return "tabs";
    case Kind::vault:
        return "vault";
    case Kind::tlsInspector:
        return "tlsInspector";
    case Kind::spywareVerifier:
        return "spywareVerifier";
    case Kind::githubToolkit:
        return "githubToolkit";
    case Kind::geminiAI:
        return "geminiAI";
    case Kind::quantumVPN:
        return "quantumVPN";
    case Kind::settings:
        return "settings";
    case Kind::downloads:
        return "downloads";
    }
    return {};
}

} // namespace sorvanite
