#pragma once

#include "forensics/ForensicFindings.h"

#include <cstddef>
#include <string_view>

namespace sorvanite {

class SpywareIoCEngine;

// Looks for indicators inside one text taken from an artifact: the Pegasus staging directory, a
// file-path indicator that the text contains, and every URL, domain name and dotted IPv4 address
// that the scan patterns find, each checked against the engine. The caller keeps one seen set and
// one finding list per artifact across its texts, so an indicator is reported once per artifact;
// the seen set also remembers, up to a bound, the domains and addresses already looked up.
class NetworkIndicatorTextScan {
public:
    // No URL, domain or IPv4 finding is added to a list that holds this many.
    static constexpr std::size_t findingLimit = 80;

    explicit NetworkIndicatorTextScan(const SpywareIoCEngine& engine) : m_engine(engine) {}

    // Every finding is critical, has `category` and has `sourceLabel` as its target.
    void scanTextForNetworkIoCs(std::string_view text, std::string_view sourceLabel, std::string_view category,
                                SeenKeys& seen, FindingList& findings) const;

private:
    const SpywareIoCEngine& m_engine;
};

} // namespace sorvanite
