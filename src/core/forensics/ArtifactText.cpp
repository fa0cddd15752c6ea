#include "forensics/ArtifactText.h"

#include "base/UnicodeText.h"
#include "forensics/ArtifactFile.h"
#include "forensics/PropertyList.h"

namespace sorvanite::ArtifactText {

std::optional<std::string> extractReadableText(const std::filesystem::path& path, std::string_view ext)
{
    auto bytes = ArtifactFile::readAll(path);
    if (!bytes)
        return std::nullopt;
    if (ext == "plist") {
        if (auto list = PropertyList::parse(*bytes)) {
            std::string description = UnicodeText::toValidUtf8(list->root().description());
            return prefixCharacters(description, propertyListTextLimit);
        }
    }
    return utf8Text(*bytes);
}

std::optional<std::string> utf8Text(ByteView bytes)
{
    std::string_view text = asText(bytes);
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    if (!UnicodeText::isValidUtf8(text))
        return std::nullopt;
    return std::string(text);
}

std::optional<std::string> readUtf8Text(const std::filesystem::path& path)
{
    auto bytes = ArtifactFile::readAll(path);
    if (!bytes)
        return std::nullopt;
    return utf8Text(*bytes);
}

std::vector<std::string> extractPrintableStrings(ByteView data, std::size_t minLength)
{
    std::vector<std::string> runs;
    std::size_t start = 0;
    auto endRun = [&](std::size_t end) {
        if (end - start >= minLength && end > start)
            runs.emplace_back(asText(data.subspan(start, end - start)));
        start = end + 1;
    };
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] < 0x20 || data[i] > 0x7E)
            endRun(i);
    }
    endRun(data.size());
    return runs;
}

std::string prefixCharacters(std::string_view text, std::size_t count)
{
    // A text of no more bytes than `count` cannot hold more characters.
    if (text.size() <= count)
        return std::string(text);
    return UnicodeText::graphemePrefix(text, count);
}

} // namespace sorvanite::ArtifactText
