// Feeds arbitrary bytes to the STIX 2.1 bundle reader: it returns indicators or throws one of
// its two errors, and never crashes, hangs or returns an indicator it should not.
#include "ThreatFuzzChecks.h"
#include "base/JsonDecodingError.h"
#include "threat/STIX2Parser.h"
#include "threat/ThreatFeedError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sorvanite;
    try {
        for (const auto& indicator : STIX2Parser::parseSTIX2Bundle(ByteView(data, size), "fuzz"))
            fuzz::checkIndicator(indicator);
    } catch (const JsonDecodingError&) {
    } catch (const ThreatFeedError&) {
    }
    return 0;
}
