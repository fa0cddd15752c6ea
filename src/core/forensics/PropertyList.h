#pragma once

#include "base/Bytes.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {

// A property list read from its XML or binary form (libplist). Immutable; owns the decoded tree.
//
// Input that would exhaust the decoder is refused before it gets there: nesting deeper than
// `maximumDepth`, and binary lists whose shared references would unfold into more than
// `maximumUnfoldedNodes` nodes beyond one per reference, or into more than `maximumDecodedBytes`
// of strings and data (the decoder copies every shared object for each reference to it). An XML
// list decodes into no more bytes than it has, so its size bounds it.
class PropertyList {
public:
    static constexpr std::size_t maximumDepth = 512;
    static constexpr std::size_t maximumUnfoldedNodes = 1'000'000;
    static constexpr std::size_t maximumDecodedBytes = 64 * 1024 * 1024;
    // read() refuses larger files.
    static constexpr std::size_t maximumFileBytes = 32 * 1024 * 1024;

    // A borrowed view of one value inside the list; valid while the list lives.
    class Node {
    public:
        bool isDictionary() const;
        bool isArray() const;
        // A member of a dictionary; none when this is no dictionary or has no such key.
        std::optional<Node> member(std::string_view key) const;
        // The items of an array, in order; empty for anything else.
        std::vector<Node> items() const;
        std::optional<bool> boolean() const;
        std::optional<std::string> string() const;

        // Every key and value as text, dictionaries as "{ key = value; }" and arrays as
        // "( item, item )" over indented lines; strings unquoted and unescaped, data in hexadecimal
        // between "<" and ">", dates in ISO 8601. The text stops growing at `maximumBytes`: what
        // lies beyond is never built, and the last piece may end inside a UTF-8 sequence.
        std::string description(std::size_t maximumBytes) const;

    private:
        friend class PropertyList;
        explicit Node(void* node) : m_node(node) {}
        void* m_node;
    };

    // No value when the bytes are no property list, are malformed or exceed the limits.
    static std::optional<PropertyList> parse(ByteView bytes);
    // Reads a regular file of at most maximumFileBytes and parses it.
    static std::optional<PropertyList> read(const std::filesystem::path& path);

    Node root() const { return Node(m_root.get()); }

private:
    struct Freer {
        void operator()(void* node) const;
    };

    explicit PropertyList(void* root) : m_root(root) {}

    std::unique_ptr<void, Freer> m_root;
};

} // namespace sorvanite
