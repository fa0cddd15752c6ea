// Feeds arbitrary bytes (also invalid UTF-8) to the plain-list reader, which never throws.
#include "ThreatFuzzChecks.h"
#include "threat/STIX2Parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sorvanite;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& indicator : STIX2Parser::parsePlainList(text, "fuzz")) {
        fuzz::checkIndicator(indicator);
        if (indicator.type() == IoCType::domain && indicator.value().find('.') == std::string::npos)
            std::abort();
    }
    STIX2Parser::normalizeDomain(text);
    return 0;
}
