/*
 * Encodes text with libqrencode into a square grid of dark and light modules, then draws that grid
 * with cairo. Generation yields either a complete code or none, so painting needs no error path.
 * PNG export reuses paint() on an image sized to whole pixels per module.
 */
#include "views/TunnelScreenQRCode.h"

#include "base/UnicodeText.h"

#include <algorithm>
#include <cairomm/surface.h>
#include <memory>
#include <qrencode.h>

namespace sorvanite {

std::optional<TunnelScreenQRCode> TunnelScreenQRCode::generateQRCodeImage(std::string_view text)
{
    std::string_view message = UnicodeText::trimmedView(text);
    if (message.empty())
        return std::nullopt;
    // Byte mode; a text beyond ASCII announces UTF-8 (ECI 26) so that readers do not guess
    // another character set. Plain ASCII, such as a WireGuard configuration, goes without it.
    std::unique_ptr<QRinput, decltype(&QRinput_free)> input(QRinput_new2(0, QR_ECLEVEL_M), QRinput_free);
    if (!input)
        return std::nullopt;
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as ASCII.
    bool ascii = std::ranges::all_of(message, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii && QRinput_appendECIheader(input.get(), 26) != 0)
        return std::nullopt;
    // The length counts bytes, not characters, so "é" in UTF-8 adds two.
    if (QRinput_append(input.get(), QR_MODE_8, static_cast<int>(message.size()),
                       reinterpret_cast<const unsigned char*>(message.data())) != 0)
        return std::nullopt;
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeInput(input.get()), QRcode_free);
    if (!code || code->width <= 0)
        return std::nullopt;
    const int width = code->width;
    std::vector<bool> modules(static_cast<std::size_t>(width) * static_cast<std::size_t>(width));
    // Only the lowest bit tells dark from light; the library keeps other flags in the rest of the
    // byte.
    for (std::size_t i = 0; i < modules.size(); ++i)
        modules[i] = (code->data[i] & 1) != 0;
    return TunnelScreenQRCode(width, std::move(modules));
}

void TunnelScreenQRCode::paint(const Cairo::RefPtr<Cairo::Context>& context, double side) const
{
    context->save();
    context->set_source_rgb(1, 1, 1);
    context->rectangle(0, 0, side, side);
    context->fill();
    // For a width of 21 and a side of 232, a module is 232 / 29 = 8 units and the first one starts
    // at 32.
    const double module = side / (m_width + 2 * quietZone);
    context->set_source_rgb(0, 0, 0);
    // Smoothing would leave pale seams between neighbouring dark modules when their edges fall
    // between pixels.
    context->set_antialias(Cairo::ANTIALIAS_NONE);
    for (int y = 0; y < m_width; ++y)
        for (int x = 0; x < m_width; ++x)
            if (isDark(x, y))
                context->rectangle((x + quietZone) * module, (y + quietZone) * module, module, module);
    context->fill();
    context->restore();
}

bool TunnelScreenQRCode::writePNG(const std::filesystem::path& file, int scale) const
{
    const int side = (m_width + 2 * quietZone) * scale;
    auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::RGB24, side, side);
    auto context = Cairo::Context::create(surface);
    paint(context, side);
    surface->flush();
    try {
        surface->write_to_png(file.string());
    } catch (const std::exception&) {
        // cairomm reports a failed write by throwing; callers get false instead.
        return false;
    }
    return true;
}

} // namespace sorvanite
