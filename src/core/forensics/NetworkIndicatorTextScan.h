#pragma once

#include "forensics/CappedMatchFindings.h"
#include "forensics/ForensicFindings.h"

#include <cstddef>
#include <string_view>

namespace sorvanite {

class SpywareIoCEngine;

// Looks for indicators inside one text taken from an artifact: the Pegasus staging directory, a
// file-path indicator that the text contains, and every URL, domain name and dotted IPv4 address
// that the scan patterns find, each checked against the engine. The caller keeps one seen set, one
// finding list and one cut of its matches per artifact across its texts, so an indicator is
// reported once per artifact; the seen set also remembers, up to a bound, the domains and
// addresses already looked up. Once the list holds the cut's limit, only the first match of each
// indicator is added: the others are counted by the cut, whose summing findings the caller
// appends when the artifact is done.
class NetworkIndicatorTextScan {
public:
    // The limit of the cut of an artifact's matches, unless its scanner has its own.
    static constexpr std::size_t findingLimit = 80;

    explicit NetworkIndicatorTextScan(const SpywareIoCEngine& engine) : m_engine(engine) {}

    // Every finding is critical, has `category` and has `sourceLabel` as its target.
    void scanTextForNetworkIoCs(std::string_view text, std::string_view sourceLabel, std::string_view category,
                                SeenKeys& seen, FindingList& findings, CappedMatchFindings& capped) const;

private:
    const SpywareIoCEngine& m_engine;
};

} // namespace sorvanite
