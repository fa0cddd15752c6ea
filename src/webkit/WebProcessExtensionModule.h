#pragma once

#include <filesystem>
#include <string_view>

namespace sorvanite {

// The browser's web process extension (src/webprocess), which holds every request of a tab's pages
// to the tab's PageRequestRules. WebKit loads whatever modules a tab's extension folder holds and
// says nothing when there are none: a page then loads without HTTPS-only and tracking-parameter
// stripping. The app looks for the module itself before it lets a tab load a page.
struct WebProcessExtensionModule {
    // The file the build puts into the folder "web-process-extensions".
    static constexpr std::string_view fileName = "libsorvanite-web-process.so";

    // Whether `folder` holds the module: a regular file of that name, or a link to one.
    static bool isIn(const std::filesystem::path& folder);
};

} // namespace sorvanite
