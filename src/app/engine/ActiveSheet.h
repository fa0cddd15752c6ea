#pragma once

#include "base/RawValueEnum.h"

#include <filesystem>
#include <string>
#include <vector>

namespace sorvanite {

// The sheet the main window presents over the browser.
struct ActiveSheet {
    enum class Kind {
        shareItems,
        tabs,
        vault,
        tlsInspector,
        spywareVerifier,
        githubToolkit,
        geminiAI,
        quantumVPN,
        settings,
        downloads,
    };

    Kind kind = Kind::tabs;
    // The files offered to the share sheet; used by shareItems only.
    std::vector<std::filesystem::path> shareItems;

    static ActiveSheet share(std::vector<std::filesystem::path> files) { return {Kind::shareItems, std::move(files)}; }
    static ActiveSheet of(Kind kind) { return {kind, {}}; }

    // "share-" and the paths joined with "|" for shareItems; the case's name for the others.
    std::string id() const;

    bool operator==(const ActiveSheet&) const = default;
};

template<>
struct RawValues<ActiveSheet::Kind> {
    static constexpr std::array<std::string_view, 10> texts{
        "shareItems", "tabs",     "vault",      "tlsInspector", "spywareVerifier",
        "githubToolkit", "geminiAI", "quantumVPN", "settings",     "downloads"};
};

} // namespace sorvanite
