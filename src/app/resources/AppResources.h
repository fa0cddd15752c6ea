#pragma once

#include "base/Bytes.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorvanite {

// One file shipped inside the executable (the start page's logo and background, and the other
// files of src/app/resources), named after its file name without the extension.
struct AppResource {
    std::string_view name;
    std::string_view mimeType;
    ByteView bytes;
};

// The app's built-in files. Nothing is read from disk at run time, so the pictures are the same
// wherever the executable is started from.
class AppResources {
public:
    static std::span<const AppResource> all();

    // The resource called `name` ("logo-startpage", "background"), or none.
    static std::optional<AppResource> find(std::string_view name);
    // Its bytes; an empty view for a name that is not built in.
    static ByteView bytes(std::string_view name);
    // "data:<mime type>;base64,<bytes>" for embedding into a page, or none.
    static std::optional<std::string> dataURI(std::string_view name);
};

} // namespace sorvanite
