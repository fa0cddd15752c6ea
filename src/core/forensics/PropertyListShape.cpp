#include "forensics/PropertyListShape.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace sorvanite::PropertyListShape {
namespace {

constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kTrailerBytes = 32;

std::uint64_t readBigEndian(ByteView data, std::size_t offset, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = value << 8 | data[offset + i];
    return value;
}

// a + b, held at `cap` (which neither may pass) instead of wrapping around.
std::size_t cappedSum(std::size_t a, std::size_t b, std::size_t cap)
{
    return b > cap - std::min(a, cap) ? cap : std::min(cap, a + b);
}

bool isTagNameEnd(std::uint8_t c)
{
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool startsWithName(std::string_view rest, std::string_view name)
{
    return rest.starts_with(name) && (rest.size() == name.size() || isTagNameEnd(rest[name.size()]));
}

// The decoded layout of a binary list: where each object starts and how references are sized.
class BinaryLayout {
public:
    static std::optional<BinaryLayout> read(ByteView data)
    {
        if (data.size() < kHeaderBytes + kTrailerBytes || asText(data.first(8)) != "bplist00")
            return std::nullopt;
        std::size_t trailer = data.size() - kTrailerBytes;
        BinaryLayout layout(data);
        layout.m_offsetWidth = data[trailer + 6];
        layout.m_referenceWidth = data[trailer + 7];
        std::uint64_t objectCount = readBigEndian(data, trailer + 8, 8);
        std::uint64_t topObject = readBigEndian(data, trailer + 16, 8);
        std::uint64_t tableOffset = readBigEndian(data, trailer + 24, 8);
        if (layout.m_offsetWidth < 1 || layout.m_offsetWidth > 8 || layout.m_referenceWidth < 1
            || layout.m_referenceWidth > 8 || objectCount == 0 || topObject >= objectCount || tableOffset > trailer
            || tableOffset < kHeaderBytes || objectCount > (trailer - tableOffset) / layout.m_offsetWidth)
            return std::nullopt;
        layout.m_objectCount = static_cast<std::size_t>(objectCount);
        layout.m_topObject = static_cast<std::size_t>(topObject);
        layout.m_tableOffset = static_cast<std::size_t>(tableOffset);
        return layout;
    }

    std::size_t objectCount() const { return m_objectCount; }
    std::size_t topObject() const { return m_topObject; }

    // The bytes that the decoder stores for object `index` itself: a data object's bytes, a
    // string's text in UTF-8 (up to three bytes for each UTF-16 unit); 0 for anything else. The
    // count comes from the object's header, so it may claim more than the data holds: it is what
    // the decoder would be asked to allocate.
    std::uint64_t payloadBytes(std::size_t index) const
    {
        auto object = header(index);
        if (!object)
            return 0;
        switch (object->kind) {
        case 0x4: // data
        case 0x5: // ASCII string
        case 0x7: // UTF-8 string
            return object->count;
        case 0x6: // UTF-16 string
            return object->count > std::numeric_limits<std::uint64_t>::max() / 3 ? std::numeric_limits<std::uint64_t>::max()
                                                                                 : 3 * object->count;
        default:
            return 0;
        }
    }

    // The references that object `index` holds (keys and values of a dictionary, items of an
    // array or set); empty for any other object; none when they lie outside the data, or when a
    // dictionary key is a UTF-16 string holding U+0000 (the decoder asserts on such keys).
    std::optional<std::vector<std::size_t>> references(std::size_t index) const
    {
        auto object = header(index);
        if (!object)
            return std::nullopt;
        if (object->kind != 0xA && object->kind != 0xC && object->kind != 0xD)
            return std::vector<std::size_t>{};
        std::uint64_t available = (m_tableOffset - object->payload) / m_referenceWidth;
        if (object->count > (object->kind == 0xD ? available / 2 : available))
            return std::nullopt;
        std::uint64_t count = object->kind == 0xD ? 2 * object->count : object->count;
        std::vector<std::size_t> references;
        references.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t reference = readBigEndian(m_data, object->payload + i * m_referenceWidth, m_referenceWidth);
            if (reference >= m_objectCount)
                return std::nullopt;
            bool isKey = object->kind == 0xD && i < object->count;
            if (isKey && holdsNulCharacter(static_cast<std::size_t>(reference)))
                return std::nullopt;
            references.push_back(static_cast<std::size_t>(reference));
        }
        return references;
    }

private:
    struct ObjectHeader {
        std::uint8_t kind; // the marker's high nibble
        std::uint64_t count; // the marker's low nibble, or the integer that follows it
        std::size_t payload; // where the object's contents start
    };

    explicit BinaryLayout(ByteView data) : m_data(data) {}

    std::optional<ObjectHeader> header(std::size_t index) const
    {
        std::uint64_t offset = readBigEndian(m_data, m_tableOffset + index * m_offsetWidth, m_offsetWidth);
        if (offset < kHeaderBytes || offset >= m_tableOffset)
            return std::nullopt;
        std::size_t position = static_cast<std::size_t>(offset);
        std::uint8_t marker = m_data[position++];
        ObjectHeader object{static_cast<std::uint8_t>(marker >> 4), static_cast<std::uint64_t>(marker & 0x0F), position};
        // Data, strings and containers give their length in the low nibble, or 0xF and an integer.
        bool counted = object.kind == 0x4 || object.kind == 0x5 || object.kind == 0x6 || object.kind == 0x7
            || object.kind == 0xA
            || object.kind == 0xC || object.kind == 0xD;
        if (object.count == 0x0F && counted) {
            if (position >= m_tableOffset || (m_data[position] >> 4) != 0x1)
                return std::nullopt;
            std::size_t width = std::size_t(1) << (m_data[position] & 0x0F);
            if (width > 8 || position + 1 + width > m_tableOffset)
                return std::nullopt;
            object.count = readBigEndian(m_data, position + 1, width);
            object.payload = position + 1 + width;
        }
        return object;
    }

    // True for a UTF-16 string object (or one that runs past the data) with a U+0000 unit.
    bool holdsNulCharacter(std::size_t index) const
    {
        auto object = header(index);
        if (!object || object->kind != 0x6)
            return !object;
        if (object->count > (m_tableOffset - object->payload) / 2)
            return true;
        for (std::uint64_t unit = 0; unit < object->count; ++unit) {
            std::size_t at = object->payload + 2 * unit;
            if (m_data[at] == 0 && m_data[at + 1] == 0)
                return true;
        }
        return false;
    }

    ByteView m_data;
    std::size_t m_offsetWidth = 0;
    std::size_t m_referenceWidth = 0;
    std::size_t m_objectCount = 0;
    std::size_t m_topObject = 0;
    std::size_t m_tableOffset = 0;
};

} // namespace

std::size_t xmlNestingDepth(ByteView xml)
{
    std::string_view text = asText(xml);
    std::size_t depth = 0;
    std::size_t deepest = 0;
    for (std::size_t open = text.find('<'); open != std::string_view::npos; open = text.find('<', open + 1)) {
        std::string_view rest = text.substr(open + 1);
        bool closing = rest.starts_with('/');
        if (closing)
            rest.remove_prefix(1);
        if (!startsWithName(rest, "array") && !startsWithName(rest, "dict"))
            continue;
        if (closing) {
            depth -= depth > 0 ? 1 : 0;
            continue;
        }
        std::size_t end = rest.find('>');
        if (end != std::string_view::npos && end > 0 && rest[end - 1] == '/')
            continue;
        deepest = std::max(deepest, ++depth);
    }
    return deepest;
}

std::optional<BinaryShape> binaryShape(ByteView data, std::size_t depthCap, std::size_t unfoldedNodeCap,
                                       std::size_t unfoldedByteCap)
{
    auto layout = BinaryLayout::read(data);
    if (!layout)
        return std::nullopt;

    // Depth-first over the object graph with an explicit stack; every object is expanded once and
    // its depth and unfolded size remembered, so shared objects cost nothing more to measure.
    enum class State : std::uint8_t { unseen, open, done };
    std::size_t count = layout->objectCount();
    std::vector<State> states(count, State::unseen);
    std::vector<std::size_t> depths(count, 0);
    std::vector<std::size_t> sizes(count, 0);
    std::vector<std::size_t> bytes(count, 0);
    struct Frame {
        std::size_t object;
        std::vector<std::size_t> references;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    BinaryShape shape;

    auto open = [&](std::size_t object) -> bool {
        auto references = layout->references(object);
        if (!references)
            return false;
        shape.references += references->size();
        states[object] = State::open;
        stack.push_back(Frame{object, std::move(*references)});
        return true;
    };
    if (!open(layout->topObject()))
        return std::nullopt;
    while (!stack.empty()) {
        if (stack.size() > depthCap) {
            shape.depth = stack.size();
            return shape;
        }
        Frame& frame = stack.back();
        if (frame.next < frame.references.size()) {
            std::size_t child = frame.references[frame.next++];
            if (states[child] == State::open)
                return std::nullopt;
            if (states[child] == State::unseen && !open(child))
                return std::nullopt;
            continue;
        }
        std::size_t depth = 0;
        std::size_t size = 1;
        std::size_t byteCount = static_cast<std::size_t>(
            std::min<std::uint64_t>(unfoldedByteCap, layout->payloadBytes(frame.object)));
        for (std::size_t child : frame.references) {
            depth = std::max(depth, depths[child]);
            size = cappedSum(size, sizes[child], unfoldedNodeCap);
            byteCount = cappedSum(byteCount, bytes[child], unfoldedByteCap);
        }
        depths[frame.object] = depth + 1;
        sizes[frame.object] = size;
        bytes[frame.object] = byteCount;
        states[frame.object] = State::done;
        stack.pop_back();
    }
    shape.depth = depths[layout->topObject()];
    shape.unfoldedNodes = sizes[layout->topObject()];
    shape.unfoldedBytes = bytes[layout->topObject()];
    return shape;
}

} // namespace sorvanite::PropertyListShape
