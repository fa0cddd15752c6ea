#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sorvanite {

// The image files the start page and the search pages embed: the logo and the built-in wallpaper,
// each read anew for every page and inlined as a "data:" address. A file that is missing,
// unreadable, not a regular file (a final symbolic link counts as not one) or larger than
// `maximumImageBytes` gives no image.
struct PageResources {
    static constexpr std::size_t maximumImageBytes = 16 * 1024 * 1024;

    std::filesystem::path logoFile;      // a PNG
    std::filesystem::path wallpaperFile; // a JPEG

    // "logo-startpage.png" and "background.jpg" inside `folder`.
    static PageResources inFolder(const std::filesystem::path& folder);

    // "data:image/png;base64,..." of the logo, or none.
    std::optional<std::string> logoDataURI() const;
    // "data:image/jpeg;base64,..." of the built-in wallpaper, or none.
    std::optional<std::string> wallpaperDataURI() const;

    // "data:" + `mediaType` + ";base64," + the file's Base64 text, on the terms above.
    static std::optional<std::string> imageDataURI(const std::filesystem::path& file, std::string_view mediaType);
};

} // namespace sorvanite
