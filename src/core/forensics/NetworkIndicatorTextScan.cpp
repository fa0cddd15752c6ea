#include "forensics/NetworkIndicatorTextScan.h"

#include "base/Url.h"
#include "forensics/ScanPatterns.h"
#include "threat/PegasusStaging.h"
#include "threat/SpywareIoCEngine.h"

#include <optional>

namespace sorvanite {
namespace {

// The most keys of `seen` that remembered candidates take.
constexpr std::size_t kRememberedCandidates = 8192;

} // namespace

void NetworkIndicatorTextScan::scanTextForNetworkIoCs(std::string_view text, std::string_view sourceLabel,
                                                      std::string_view category, SeenKeys& seen,
                                                      FindingList& findings, CappedMatchFindings& capped) const
{
    // The findings made from this text share its label.
    std::optional<SharedText> label;
    auto add = [&](std::string title, std::string details, const SpywareMatch& match) {
        if (!label)
            label.emplace(std::string(sourceLabel));
        if (!capped.admit(match, findings.size(), category, *label))
            return;
        findings.push_back(ForensicFindings::make(std::string(category), FindingSeverity::critical, std::move(title),
                                                  *label, SharedText(std::move(details)), match));
    };

    if (text.find(PegasusStaging::directoryName) != std::string_view::npos
        && seen.insert("path|" + std::string(PegasusStaging::directoryName)).second) {
        findings.push_back(ForensicFindings::make(
            std::string(category), FindingSeverity::critical, "Documented Pegasus Staging Path Artifact",
            std::string(sourceLabel),
            "Found '" + std::string(PegasusStaging::directoryName) + "' inside " + std::string(sourceLabel)
                + ". Verify with official Amnesty MVT.",
            std::string(PegasusStaging::campaign)));
    }
    if (auto match = m_engine.checkFilePath(text); match && seen.insert("fpath|" + match->indicatorValue()).second) {
        add("File Path Matches Spyware IoC", ForensicFindings::matchedText(match->indicatorValue(), *match), *match);
    }
    if (text.find('.') == std::string_view::npos)
        return;

    // A hit left out of the list is counted once, like a listed one: it is not reported later in
    // the same artifact either.
    auto report = [&](const std::optional<SpywareMatch>& match, std::string_view keyPrefix, const char* title) {
        if (!match || !seen.insert(std::string(keyPrefix) + match->indicatorValue()).second)
            return;
        add(title, ForensicFindings::matchedText(match->matchedValue(), *match) + ".", *match);
    };
    ScanPatterns::forEachURL(text, [&](std::string_view candidate) {
        if (auto url = Url::parse(candidate))
            report(m_engine.checkURL(*url), "url|", "URL Matches Known Spyware Indicator");
    });
    // A candidate met before in the same artifact (its cells and texts share `seen`) was looked up
    // then: the answer is the same and whatever it found is recorded already, so it is not looked
    // up again. The keys of candidates stop being kept at a bound, past which each is looked up.
    std::string candidateKey;
    auto firstTime = [&](std::string_view kind, std::string_view candidate) {
        candidateKey.assign(kind).append(candidate);
        if (seen.contains(candidateKey))
            return false;
        if (seen.size() < kRememberedCandidates)
            seen.insert(candidateKey);
        return true;
    };
    ScanPatterns::forEachDomain(text, [&](std::string_view candidate) {
        if (firstTime("candidate-dom|", candidate))
            report(m_engine.checkDomainOrHost(candidate), "dom|", "Domain Matches Known Spyware Indicator");
    });
    ScanPatterns::forEachIPv4(text, [&](std::string_view candidate) {
        if (firstTime("candidate-ip|", candidate))
            report(m_engine.checkDomainOrHost(candidate), "ip|", "IPv4 Matches Known Spyware Indicator");
    });
}

} // namespace sorvanite
