/*
 * Turns a JSON value into text by walking it recursively and appending to one output string.
 * Public functions make a Writer over a local string, and the Writer calls itself for nested
 * values, passing the depth that sets the indentation. Bounded writing measures that same string
 * as it grows and leaves the recursion through an exception. Streamed writing swaps one member's
 * value for elements asked for one by one. The last function builds no text but edits text already
 * written, relying on the compact layout.
 */
#include "base/JsonWriter.h"

#include "base/UnicodeText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

namespace sorvanite::JsonWriter {
namespace {

// Text is made valid UTF-8 before escaping, so the loop can work byte by byte and pass bytes from
// 0x80 up unchanged.
void writeString(std::string& out, std::string_view raw)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string valid = UnicodeText::toValidUtf8(raw);
    out.push_back('"');
    for (char c : valid) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '/': out.append("\\/"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (byte < 0x20) {
                out.append("\\u00");
                out.push_back(kHex[byte >> 4]);
                out.push_back(kHex[byte & 0x0F]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

void writeDouble(std::string& out, double number)
{
    // std::to_chars would write inf or nan, which are not JSON.
    if (!std::isfinite(number))
        throw EncodingError("JSON cannot hold the number " + std::to_string(number));
    // The shortest form of a double needs at most 24 characters, so the buffer cannot overflow. A
    // whole number loses its fraction: 2.0 is written as 2.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, result.ptr);
}

// Thrown inside a bounded Writer once its text passes the bound; caught by writeBounded().
struct PastBound {};

// Works for both nlohmann types, whose objects differ in member order. It keeps a reference to the
// output string, which must outlive it.
template<typename JsonType>
class Writer {
public:
    Writer(std::string& out, Style style, std::size_t maximumBytes = std::string::npos)
        : m_out(out), m_style(style), m_maximumBytes(maximumBytes)
    {
    }

    void write(const JsonType& value, int depth)
    {
        // The bound is tested after the value is appended, so the text can pass it by one long
        // string before writing stops.
        writeValue(value, depth);
        checkBound();
    }

    // `object` with the value of its member `streamedMember` written from `streamed`.
    void writeStreaming(const JsonType& object, const JsonType& streamedMember, const StreamedArray& streamed)
    {
        // The member is recognised by its address, so streamedMember must refer to the value
        // inside object, not to a copy.
        writeObject(object, 0, &streamedMember,
                    [&](int depth) { writeElements(streamed.count, depth, streamed.element); });
    }

private:
    void checkBound() const
    {
        if (m_out.size() > m_maximumBytes)
            throw PastBound{};
    }

    void writeValue(const JsonType& value, int depth)
    {
        switch (value.type()) {
        case nlohmann::json::value_t::object: writeObject(value, depth); break;
        case nlohmann::json::value_t::array: writeArray(value, depth); break;
        case nlohmann::json::value_t::string: writeString(m_out, value.template get_ref<const std::string&>()); break;
        case nlohmann::json::value_t::boolean: m_out.append(value.template get<bool>() ? "true" : "false"); break;
        case nlohmann::json::value_t::number_integer: m_out.append(std::to_string(value.template get<std::int64_t>())); break;
        case nlohmann::json::value_t::number_unsigned: m_out.append(std::to_string(value.template get<std::uint64_t>())); break;
        case nlohmann::json::value_t::number_float: writeDouble(m_out, value.template get<double>()); break;
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
        case nlohmann::json::value_t::binary: m_out.append("null"); break;
        }
    }

    bool pretty() const { return m_style == Style::prettySorted; }

    void newline(int depth)
    {
        if (!pretty())
            return;
        // In pretty style this also stops the text before more indentation is added; compact style
        // relies on the check in write() alone.
        checkBound();
        m_out.push_back('\n');
        m_out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    // The value of the member `streamedMember` (when given) is written by `writeStreamed`.
    void writeObject(const JsonType& value, int depth, const JsonType* streamedMember = nullptr,
                     const std::function<void(int depth)>& writeStreamed = {})
    {
        if (value.empty()) {
            m_out.append("{}");
            return;
        }
        // Keys are made valid UTF-8 before sorting, so the order is that of the bytes written.
        std::vector<std::pair<std::string, const JsonType*>> members;
        members.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it)
            members.emplace_back(UnicodeText::toValidUtf8(it.key()), &it.value());
        // Two different invalid keys can become equal once repaired; the stable sort keeps them in
        // their original order, and both are written.
        if (pretty())
            std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

        m_out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : members) {
            if (!first)
                m_out.push_back(',');
            first = false;
            newline(depth + 1);
            writeString(m_out, key);
            m_out.append(pretty() ? " : " : ":");
            // Without a streamed member the pointer is null and matches nothing, so the empty
            // writeStreamed is never called.
            if (member == streamedMember)
                writeStreamed(depth + 1);
            else
                write(*member, depth + 1);
        }
        newline(depth);
        m_out.push_back('}');
    }

    void writeArray(const JsonType& value, int depth)
    {
        // The explicit reference return type keeps the lambda from copying each element.
        writeElements(value.size(), depth, [&value](std::size_t i) -> const JsonType& { return value[i]; });
    }

    // Each element is written before the next is asked for.
    template<typename Element>
    void writeElements(std::size_t count, int depth, const Element& element)
    {
        if (count == 0) {
            m_out.append("[]");
            return;
        }
        m_out.push_back('[');
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0)
                m_out.push_back(',');
            newline(depth + 1);
            // An element returned by value lives until this statement ends, so it is freed before
            // the next one is made.
            write(element(i), depth + 1);
        }
        newline(depth);
        m_out.push_back(']');
    }

    std::string& m_out;
    Style m_style;
    std::size_t m_maximumBytes;
};

template<typename JsonType>
std::string writeAny(const JsonType& value, Style style)
{
    std::string out;
    Writer<JsonType>(out, style).write(value, 0);
    return out;
}

} // namespace

std::string write(const nlohmann::ordered_json& value, Style style) { return writeAny(value, style); }

std::string write(const nlohmann::json& value, Style style) { return writeAny(value, style); }

std::string write(const nlohmann::ordered_json& object, std::string_view key, const StreamedArray& array,
                  Style style)
{
    if (!object.is_object())
        throw std::invalid_argument("a streamed array is a member of an object");
    auto member = object.find(std::string(key));
    if (member == object.end())
        throw std::invalid_argument("the object holds no member " + std::string(key));
    std::string out;
    Writer<nlohmann::ordered_json>(out, style).writeStreaming(object, *member, array);
    return out;
}

std::optional<std::string> writeBounded(const nlohmann::json& value, Style style, std::size_t maximumBytes)
{
    std::string out;
    try {
        // Text of exactly maximumBytes is accepted: an empty array fits a bound of 2 and gives no
        // value at 1. EncodingError passes through the handler below.
        Writer<nlohmann::json>(out, style, maximumBytes).write(value, 0);
    } catch (const PastBound&) {
        return std::nullopt;
    }
    return out;
}

bool overwriteLeadingPlaceholder(std::string& text, std::string_view key, std::string_view placeholder,
                                 std::string_view secret)
{
    if (secret.size() != placeholder.size())
        return false;
    auto plain = [](char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\'; };
    if (!std::ranges::all_of(secret, plain))
        return false;
    std::string_view written = text;
    // The parts must follow one another without white space, so pretty text never matches. Key and
    // placeholder are compared as written, after escaping: a key holding a slash does not match.
    for (std::string_view part : {std::string_view("{\""), key, std::string_view("\":\""), placeholder}) {
        if (!written.starts_with(part))
            return false;
        written.remove_prefix(part.size());
    }
    if (!written.starts_with('"'))
        return false;
    // What remains starts at the closing quotation mark. For {"k":"0000","n":1} with placeholder
    // 0000, 18 characters less 8 remaining less 4 gives offset 6, the first 0.
    std::size_t offset = text.size() - written.size() - placeholder.size();
    std::ranges::copy(secret, text.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
}

} // namespace sorvanite::JsonWriter
