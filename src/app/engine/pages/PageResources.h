#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sorvanite {

// The images the start page and the search pages embed, the logo and the built-in wallpaper, as
// "data:" addresses. Each source is asked anew for every page (nothing is cached between pages);
// a source that is empty or gives none leaves the page without that image.
//
// Files that stand for images (the user's wallpaper, or a folder of images) are read on strict
// terms: a file that is missing, unreadable, not a regular file (a final symbolic link counts as
// not one) or larger than `maximumImageBytes` gives no image, and a FIFO never holds a page up.
struct PageResources {
    static constexpr std::size_t maximumImageBytes = 16 * 1024 * 1024;

    using ImageSource = std::function<std::optional<std::string>()>;

    ImageSource logo;      // the logo ("logo-startpage")
    ImageSource wallpaper; // the built-in wallpaper ("background")

    // Reads "logo-startpage.png" (as "image/png") and "background.jpg" (as "image/jpeg") from
    // `folder`, on the terms above.
    static PageResources inFolder(const std::filesystem::path& folder);

    std::optional<std::string> logoDataURI() const;
    std::optional<std::string> wallpaperDataURI() const;

    // "data:" + `mediaType` + ";base64," + the file's Base64 text, on the terms above.
    static std::optional<std::string> imageDataURI(const std::filesystem::path& file, std::string_view mediaType);
};

} // namespace sorvanite
