#include "forensics/HashedFile.h"

#include "base/Bytes.h"
#include "threat/SpywareIoCEngine.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace sorvanite {

HashedFile HashedFile::read(const std::filesystem::path& path, std::size_t headBytes,
                            std::optional<std::size_t> maximumContentBytes, std::size_t expectedContentBytes)
{
    HashedFile file;
    if (maximumContentBytes) {
        file.content.emplace();
        try {
            // One more than the size, so that a file that grew by a little needs no second allocation.
            file.content->reserve(std::min(*maximumContentBytes, expectedContentBytes) + 1);
        } catch (const std::bad_alloc&) {
            file.content.reset();
        } catch (const std::length_error&) {
            file.content.reset();
        }
    }
    file.sha256 = SpywareIoCEngine::streamingSHA256(path, [&](ByteView chunk) {
        std::string_view bytes = asText(chunk);
        if (file.head.size() < headBytes)
            file.head.append(bytes.substr(0, headBytes - file.head.size()));
        if (!file.content)
            return;
        if (bytes.size() > *maximumContentBytes - file.content->size()) {
            file.content.reset(); // beyond the bound: hashed on, not kept
            return;
        }
        try {
            file.content->append(bytes);
        } catch (const std::bad_alloc&) {
            file.content.reset();
        }
    });
    if (!file.sha256)
        file.content.reset(); // a read failed: what was kept is not the whole file
    return file;
}

} // namespace sorvanite
