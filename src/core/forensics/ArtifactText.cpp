/*
 * Turns the bytes of scanned files into valid UTF-8 text and cuts text into the pieces that the
 * scans compare. Files come in through ArtifactFile, so a failed read gives no value here either.
 * Only the extension "plist" tries the property list decoder; everything else has to pass the
 * UTF-8 check in utf8Text. Functions that return string views point into the caller's text, which
 * must outlive them, and nothing is kept between calls.
 */
#include "forensics/ArtifactText.h"

#include "base/UnicodeText.h"
#include "forensics/ArtifactFile.h"
#include "forensics/PropertyList.h"

namespace sorvanite::ArtifactText {

std::optional<std::string> extractReadableText(const std::filesystem::path& path, std::string_view ext)
{
    auto bytes = ArtifactFile::readWhole(path, largestReadableFile);
    if (!bytes)
        return std::nullopt;
    return readableText(std::move(*bytes), ext);
}

std::optional<std::string> readableText(std::string bytes, std::string_view ext)
{
    // The comparison is exact, so the extension has to come lower-cased and without its dot. Bytes
    // that do not parse as a property list fall through to the plain text check.
    if (ext == "plist") {
        if (auto list = PropertyList::parse(asBytes(bytes)))
            return propertyListText(*list);
    }
    return utf8Text(std::move(bytes));
}

std::string propertyListText(const PropertyList& list)
{
    // Made valid before the second cut, because prefixCharacters counts characters of valid UTF-8.
    std::string description = UnicodeText::toValidUtf8(list.root().description(propertyListTextBytes));
    return prefixCharacters(description, propertyListTextLimit);
}

std::optional<std::string> utf8Text(std::string bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.erase(0, 3);
    if (!UnicodeText::isValidUtf8(bytes))
        return std::nullopt;
    return bytes;
}

std::optional<std::string> readUtf8Prefix(const std::filesystem::path& path, std::size_t maximumBytes)
{
    auto bytes = ArtifactFile::readPrefix(path, maximumBytes);
    if (!bytes)
        return std::nullopt;
    // A shorter read met the end of the file, so a sequence left incomplete there is the file's
    // own and makes the text invalid.
    if (bytes->size() == maximumBytes) {
        // Drop a sequence that the limit cut: its lead byte lies among the last three bytes and
        // announces more continuation bytes than follow it.
        std::size_t end = bytes->size();
        // With bytes ending in E2 80, the first step skips 80 and the second finds E2, which
        // announces 3 bytes where 2 remain, so both go. A complete E2 80 A8 is kept.
        for (std::size_t back = 1; back <= std::min<std::size_t>(3, end); ++back) {
            auto c = static_cast<unsigned char>((*bytes)[end - back]);
            if ((c & 0xC0) == 0x80)
                continue;
            std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (length > back)
                bytes->resize(end - back);
            break;
        }
    }
    return utf8Text(std::move(*bytes));
}

std::vector<std::string> extractPrintableStrings(ByteView data, std::size_t minLength)
{
    std::vector<std::string> runs;
    forEachPrintableString(data, minLength, [&](std::string_view run) { runs.emplace_back(run); });
    return runs;
}

void forEachLine(std::string_view text, const std::function<bool(std::string_view)>& visit)
{
    std::size_t start = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        auto c = static_cast<unsigned char>(text[position]);
        std::string_view rest = text.substr(position);
        std::size_t length = 0;
        // Matching single bytes is enough in valid UTF-8: these values do not occur inside a
        // longer sequence.
        if (c >= 0x0A && c <= 0x0D)
            length = 1;
        else if (rest.starts_with("\xC2\x85"))
            length = 2;
        else if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9"))
            length = 3;
        if (length == 0) {
            ++position;
            continue;
        }
        if (!visit(text.substr(start, position - start)))
            return;
        position += length;
        start = position;
    }
    // The rest is visited even when empty: "a\n" gives "a" and an empty line, and an empty text
    // gives one empty line.
    visit(text.substr(start));
}

std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> result;
    forEachLine(text, [&](std::string_view line) {
        result.push_back(line);
        return true;
    });
    return result;
}

std::string_view lastPathComponent(std::string_view path)
{
    std::size_t end = path.find_last_not_of('/');
    // Either the path is empty or it holds only slashes, and "///" gives "/".
    if (end == std::string_view::npos)
        return path.empty() ? path : path.substr(0, 1);
    std::string_view trimmed = path.substr(0, end + 1);
    std::size_t slash = trimmed.rfind('/');
    return slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string_view pathExtension(std::string_view fileName)
{
    std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return fileName.substr(dot + 1);
}

std::string prefixCharacters(std::string_view text, std::size_t count)
{
    // A text of no more bytes than `count` cannot hold more characters.
    if (text.size() <= count)
        return std::string(text);
    return UnicodeText::graphemePrefix(text, count);
}

} // namespace sorvanite::ArtifactText
