#include "base/UnicodeText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace sorvanite::UnicodeText {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Decodes one code point at `offset`; advances `offset`. Returns a negative value for an
// ill-formed sequence, after skipping its maximal subpart. ICU's macro counts in int32_t, so it
// sees only the at most four bytes a sequence can take, whatever the offset.
UChar32 nextCodePoint(std::string_view text, std::size_t& offset)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + offset);
    int32_t index = 0;
    int32_t length = static_cast<int32_t>(std::min<std::size_t>(text.size() - offset, 4));
    UChar32 c;
    U8_NEXT(bytes, index, length, c);
    offset += static_cast<std::size_t>(index);
    return c;
}

// ICU counts text lengths and break positions in int32_t.
void refuseTextsICUCannotIndex(std::string_view text)
{
    if (text.size() >= maximumICUTextSize)
        throw std::length_error("text of " + std::to_string(text.size()) + " bytes is too long for Unicode processing");
}

bool isWhiteSpace(UChar32 c)
{
    // ASCII White_Space is tab to carriage return and the space.
    if (c >= 0 && c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r');
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

icu::BreakIterator& characterBreakIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !created)
            throw std::runtime_error("ICU character break iterator is unavailable");
        return created;
    }();
    return *iterator;
}

struct UTextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

// Runs `body` with the character break iterator set on `text`, which must be valid UTF-8.
template<typename Body>
auto withGraphemeBreaks(std::string_view text, Body body)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    if (U_FAILURE(status))
        throw std::runtime_error("ICU could not open the text");
    auto& iterator = characterBreakIterator();
    iterator.setText(utext.get(), status);
    if (U_FAILURE(status))
        throw std::runtime_error("ICU could not iterate the text");
    return body(iterator);
}

// `text` itself when it is valid UTF-8 (no copy), else its repaired copy, kept in `replaced`;
// either way short enough for ICU to index.
std::string_view validUtf8View(std::string_view text, std::string& replaced)
{
    refuseTextsICUCannotIndex(text);
    if (isValidUtf8(text))
        return text;
    replaced = toValidUtf8(text);
    refuseTextsICUCannotIndex(replaced); // repair can make a text longer
    return replaced;
}

// The byte offset `count` user-visible characters in from the start of valid UTF-8 text, or from
// its end with `fromEnd`; the far end when the text has fewer characters.
std::size_t graphemeBoundary(std::string_view valid, std::size_t count, bool fromEnd)
{
    std::size_t offset = withGraphemeBreaks(valid, [count, fromEnd](icu::BreakIterator& iterator) {
        int32_t boundary = fromEnd ? iterator.last() : iterator.first();
        for (std::size_t i = 0; i < count; ++i) {
            int32_t next = fromEnd ? iterator.previous() : iterator.next();
            if (next == icu::BreakIterator::DONE)
                break;
            boundary = next;
        }
        return static_cast<std::size_t>(boundary);
    });
    return std::min(offset, valid.size());
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    std::size_t offset = 0;
    while (offset < text.size()) {
        // Eight ASCII bytes at a time: none has its high bit set.
        std::uint64_t word = 0;
        if (text.size() - offset >= sizeof word) {
            std::memcpy(&word, text.data() + offset, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                offset += sizeof word;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[offset]) < 0x80) {
            ++offset;
            continue;
        }
        if (nextCodePoint(text, offset) < 0)
            return false;
    }
    return true;
}

std::string toValidUtf8(std::string_view text)
{
    if (isValidUtf8(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t start = offset;
        if (nextCodePoint(text, offset) < 0)
            out.append(kReplacementCharacter);
        else
            out.append(text.substr(start, offset - start));
    }
    return out;
}

std::string trimmed(std::string_view text)
{
    return std::string(trimmedView(text));
}

std::string_view trimmedView(std::string_view text)
{
    // Nothing to trim when both ends are ASCII characters other than white space.
    auto isKept = [](char c) { return static_cast<unsigned char>(c) < 0x80 && !isWhiteSpace(static_cast<unsigned char>(c)); };
    if (text.empty() || (isKept(text.front()) && isKept(text.back())))
        return text;
    // Skip leading white space.
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t offset = begin;
        if (!isWhiteSpace(nextCodePoint(text, offset)))
            break;
        begin = offset;
    }
    // Find the end of the last character that is not white space.
    std::size_t end = begin;
    std::size_t offset = begin;
    while (offset < text.size()) {
        UChar32 c = nextCodePoint(text, offset);
        if (!isWhiteSpace(c))
            end = offset;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> splitAtWhiteSpace(std::string_view text, std::size_t maximumCount)
{
    std::vector<std::string_view> pieces;
    std::size_t pieceStart = 0;
    std::size_t offset = 0;
    while (offset < text.size() && pieces.size() < maximumCount) {
        std::size_t start = offset;
        if (isWhiteSpace(nextCodePoint(text, offset))) {
            pieces.push_back(text.substr(pieceStart, start - pieceStart));
            pieceStart = offset;
        }
    }
    if (pieces.size() < maximumCount)
        pieces.push_back(text.substr(pieceStart));
    return pieces;
}

std::string removingWhiteSpace(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t start = offset;
        if (!isWhiteSpace(nextCodePoint(text, offset)))
            out.append(text.substr(start, offset - start));
    }
    return out;
}

bool isBlank(std::string_view text)
{
    std::size_t offset = 0;
    while (offset < text.size()) {
        if (!isWhiteSpace(nextCodePoint(text, offset)))
            return false;
    }
    return true;
}

std::string lowercased(std::string_view text)
{
    std::string out;
    lowercaseInto(text, out);
    return out;
}

void lowercaseInto(std::string_view text, std::string& out)
{
    // ASCII text lower-cases byte by byte, as the full mapping does, without the round trip
    // through UTF-16.
    unsigned char bits = 0;
    for (char c : text)
        bits |= static_cast<unsigned char>(c);
    out.clear();
    if (bits < 0x80) {
        out.append(text);
        for (char& c : out)
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
        return;
    }
    refuseTextsICUCannotIndex(text);
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    unicode.toUTF8String(out);
}

std::size_t graphemeCount(std::string_view text)
{
    if (text.empty())
        return 0;
    std::string replaced;
    return withGraphemeBreaks(validUtf8View(text, replaced), [](icu::BreakIterator& iterator) {
        std::size_t count = 0;
        iterator.first();
        while (iterator.next() != icu::BreakIterator::DONE)
            ++count;
        return count;
    });
}

std::string graphemePrefix(std::string_view text, std::size_t count)
{
    refuseTextsICUCannotIndex(text);
    // Between two ASCII characters there is always a boundary but inside CR LF, and no ASCII
    // character attaches to the one before it: when the first `count` bytes are ASCII without a
    // CR, and the byte after them (if any) is ASCII too, they are the first `count` characters.
    std::string_view head = text.substr(0, count);
    bool asciiHead = std::ranges::all_of(head, [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
    if (asciiHead && (text.size() <= count || static_cast<unsigned char>(text[count]) < 0x80))
        return std::string(head);
    std::string replaced;
    std::string_view valid = validUtf8View(text, replaced);
    if (count == 0)
        return {};
    return std::string(valid.substr(0, graphemeBoundary(valid, count, false)));
}

std::string graphemeSuffix(std::string_view text, std::size_t count)
{
    std::string replaced;
    std::string_view valid = validUtf8View(text, replaced);
    if (count == 0)
        return {};
    return std::string(valid.substr(graphemeBoundary(valid, count, true)));
}

} // namespace sorvanite::UnicodeText
