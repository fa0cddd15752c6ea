#pragma once

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace sorvanite {

// A QR code (error correction level M, byte mode) of a text, kept as its grid of modules and
// painted module by module, so that it stays sharp at any size. The text may hold a private key:
// it is not kept here, only the modules.
class TunnelScreenQRCode {
public:
    // The code of `text` without its surrounding white space; none for a blank text or one the
    // encoder refuses (too long).
    static std::optional<TunnelScreenQRCode> generateQRCodeImage(std::string_view text);

    // Modules per side, without the quiet zone.
    int width() const { return m_width; }
    bool isDark(int x, int y) const { return m_modules.at(static_cast<std::size_t>(y * m_width + x)); }

    // White square of `side` units with the modules (and a quiet zone of four modules) fitted
    // into it.
    void paint(const Cairo::RefPtr<Cairo::Context>& context, double side) const;
    // The code drawn at `scale` pixels per module into a PNG file.
    bool writePNG(const std::filesystem::path& file, int scale = 8) const;

    static constexpr int quietZone = 4;

private:
    TunnelScreenQRCode(int width, std::vector<bool> modules) : m_width(width), m_modules(std::move(modules)) {}

    int m_width = 0;
    std::vector<bool> m_modules;
};

} // namespace sorvanite
