/*
 * Decodes property lists into a libplist tree and answers queries on it through light node views.
 * Bytes go through parse, which measures their shape first and hands them to libplist only if it
 * fits the limits; read loads a file and joins the same path. The list object frees the tree, and
 * the nodes point into it. Typed getters check a node's type before reading it, while description
 * walks the tree recursively into one bounded buffer that also tells the walk when to stop.
 */
#include "forensics/PropertyList.h"

#include "base/Hex.h"
#include "base/Iso8601.h"
#include "forensics/ArtifactFile.h"
#include "forensics/PropertyListShape.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <plist/plist.h>

namespace sorvanite {
namespace {

// Seconds from the Unix epoch to 2001-01-01, where property-list dates count from.
constexpr std::int64_t kReferenceDateOffset = 978'307'200;

// libplist allocates dictionary keys with malloc, so they must go back through free, not delete.
struct MallocFree {
    void operator()(void* pointer) const { std::free(pointer); }
};
using MallocText = std::unique_ptr<char, MallocFree>;

bool withinLimits(ByteView bytes)
{
    // Lossless only because parse checks the size before it calls this.
    auto size = static_cast<std::uint32_t>(bytes.size());
    if (plist_is_binary(reinterpret_cast<const char*>(bytes.data()), size)) {
        // The byte cap is one above the limit, so a sum held at the cap still reads as too large.
        // Nesting past the depth cap returns early with only a partial shape, which the depth test
        // below rejects.
        auto shape = PropertyListShape::binaryShape(bytes, PropertyList::maximumDepth,
                                                    std::numeric_limits<std::size_t>::max(),
                                                    PropertyList::maximumDecodedBytes + 1);
        // A list with no shared objects unfolds to exactly one node per reference plus the root: a
        // dictionary with one key and one value has 2 references and 3 nodes. Only copies made by
        // sharing count against the allowance.
        return shape && shape->depth <= PropertyList::maximumDepth
            && shape->unfoldedNodes <= shape->references + 1 + PropertyList::maximumUnfoldedNodes
            && shape->unfoldedBytes <= PropertyList::maximumDecodedBytes;
    }
    return PropertyListShape::xmlNestingDepth(bytes) <= PropertyList::maximumDepth;
}

std::string numberText(auto value)
{
    // Ample for a 64-bit integer (20 characters) or the shortest exact form of a double (24), so
    // to_chars cannot run out of room.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string scalarText(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value ? "true" : "false";
    }
    case PLIST_UINT: {
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Negative integers are stored in two's complement.
        return numberText(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return numberText(value);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return text ? std::string(text, static_cast<std::size_t>(length)) : std::string();
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* data = plist_get_data_ptr(node, &length);
        auto bytes = ByteView(reinterpret_cast<const std::uint8_t*>(data), data ? length : 0);
        return "<" + Hex::encode(bytes) + ">";
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0;
        std::int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // The 64-bit constant widens the sum, so no 32-bit date overflows. A stored 0 becomes
        // 978307200, the start of 2001; microseconds are dropped.
        return Iso8601::format(Iso8601::TimePoint(std::chrono::seconds(kReferenceDateOffset + seconds)));
    }
    case PLIST_UID: {
        std::uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return "UID(" + numberText(value) + ")";
    }
    default:
        return {};
    }
}

// Text that stops growing at a fixed number of bytes.
class BoundedText {
public:
    explicit BoundedText(std::size_t maximumBytes) : m_maximumBytes(maximumBytes) {}

    bool full() const { return m_text.size() >= m_maximumBytes; }

    BoundedText& operator+=(std::string_view piece)
    {
        // A piece is cut to the space left: with a limit of 10 and 8 bytes held, 5 more add only
        // their first 2.
        m_text.append(piece.substr(0, m_maximumBytes - std::min(m_maximumBytes, m_text.size())));
        return *this;
    }

    void appendSpaces(std::size_t count) { *this += std::string(std::min(count, room()), ' '); }

    // Data in hexadecimal, encoded only as far as there is room.
    void appendHex(ByteView bytes) { *this += Hex::encode(bytes.first(std::min(bytes.size(), room() / 2 + 1))); }

    std::string take() && { return std::move(m_text); }

private:
    // With 5 bytes left, appendHex encodes at most 5 / 2 + 1 = 3 bytes; the sixth digit is then
    // cut, so an odd remainder is still filled.
    std::size_t room() const { return m_maximumBytes - std::min(m_maximumBytes, m_text.size()); }

    std::size_t m_maximumBytes;
    std::string m_text;
};

// Strings and data are appended straight from the tree's memory, so a huge value is never copied
// or encoded whole just to be cut; the other scalars are short enough to go through scalarText.
void describeScalar(plist_t node, BoundedText& out)
{
    switch (plist_get_node_type(node)) {
    case PLIST_STRING:
    case PLIST_KEY: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        if (text)
            out += std::string_view(text, static_cast<std::size_t>(length));
        return;
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* data = plist_get_data_ptr(node, &length);
        out += "<";
        out.appendHex(ByteView(reinterpret_cast<const std::uint8_t*>(data), data ? length : 0));
        out += ">";
        return;
    }
    default:
        out += scalarText(node);
    }
}

// Nesting is bounded by PropertyList::maximumDepth, so the recursion is too.
void describe(plist_t node, std::size_t indent, BoundedText& out)
{
    if (out.full())
        return;
    // Members sit one level deeper than the closing bracket: at indent 0 they start at column 4
    // and the bracket at column 0.
    std::string inner(4 * (indent + 1), ' ');
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        out += "{\n";
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        while (!out.full()) {
            char* rawKey = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &rawKey, &value);
            // Each pass receives its own key copy; owning it before the end test frees it on every
            // way out of the loop.
            MallocText key(rawKey);
            // A null value marks the end of the dictionary.
            if (!value)
                break;
            out += inner;
            out += key ? key.get() : "";
            out += " = ";
            describe(value, indent + 1, out);
            out += ";\n";
        }
        std::free(iterator);
        out.appendSpaces(4 * indent);
        out += "}";
        break;
    }
    case PLIST_ARRAY: {
        out += "(\n";
        std::uint32_t count = plist_array_get_size(node);
        for (std::uint32_t i = 0; i < count && !out.full(); ++i) {
            out += inner;
            describe(plist_array_get_item(node, i), indent + 1, out);
            out += i + 1 < count ? ",\n" : "\n";
        }
        out.appendSpaces(4 * indent);
        out += ")";
        break;
    }
    default:
        describeScalar(node, out);
    }
}

} // namespace

void PropertyList::Freer::operator()(void* node) const
{
    plist_free(node);
}

std::optional<PropertyList> PropertyList::parse(ByteView bytes)
{
    // The order matters: the size must fit libplist's 32-bit length before withinLimits narrows
    // it, and the limits must hold before the decoder runs.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max() || !withinLimits(bytes))
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &root);
    // A root left null is how failure shows, so the return code is not consulted.
    if (!root)
        return std::nullopt;
    return PropertyList(root);
}

std::optional<PropertyList> PropertyList::read(const std::filesystem::path& path)
{
    auto bytes = ArtifactFile::readWhole(path, maximumFileBytes);
    if (!bytes)
        return std::nullopt;
    return parse(asBytes(*bytes));
}

bool PropertyList::Node::isDictionary() const
{
    return plist_get_node_type(m_node) == PLIST_DICT;
}

bool PropertyList::Node::isArray() const
{
    return plist_get_node_type(m_node) == PLIST_ARRAY;
}

std::optional<PropertyList::Node> PropertyList::Node::member(std::string_view key) const
{
    if (!isDictionary())
        return std::nullopt;
    // The copy supplies the terminating NUL that the C call needs and a string_view may lack.
    plist_t value = plist_dict_get_item(m_node, std::string(key).c_str());
    if (!value)
        return std::nullopt;
    return Node(value);
}

std::vector<PropertyList::Node> PropertyList::Node::items() const
{
    std::vector<Node> items;
    if (!isArray())
        return items;
    std::uint32_t count = plist_array_get_size(m_node);
    items.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        items.push_back(Node(plist_array_get_item(m_node, i)));
    return items;
}

std::optional<bool> PropertyList::Node::boolean() const
{
    if (plist_get_node_type(m_node) != PLIST_BOOLEAN)
        return std::nullopt;
    std::uint8_t value = 0;
    plist_get_bool_val(m_node, &value);
    return value != 0;
}

std::optional<std::string> PropertyList::Node::string() const
{
    // No conversion takes place: a number or date gives no value rather than its text.
    if (plist_get_node_type(m_node) != PLIST_STRING)
        return std::nullopt;
    return scalarText(m_node);
}

std::string PropertyList::Node::description(std::size_t maximumBytes) const
{
    BoundedText out(maximumBytes);
    describe(m_node, 0, out);
    return std::move(out).take();
}

} // namespace sorvanite
