#pragma once

#include "threat/ForensicFinding.h"
#include "threat/SpywareIoC.h"
#include "threat/SpywareIoCEngine.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// Engines and indicators for the forensic scan tests.
namespace sorvanite::test {

// Indicators taken from the real published feeds in tests/data/stix, as the fixtures plant them.
namespace RealIndicators {
inline constexpr const char* pegasusDomain = "weather4free.com";        // pegasus.stix2
inline constexpr const char* pegasusProcess = "fservernetd";            // pegasus.stix2
inline constexpr const char* pegasusFileName = "roleaccountd.plist";    // pegasus.stix2
inline constexpr const char* pegasusEmail = "bogaardlisa803@gmail.com"; // pegasus.stix2
inline constexpr const char* kingspawnPath = "/private/var/db/com.apple.xpc.roleaccountd.staging/subridged";
inline constexpr const char* triangulationDomain = "senlin83.com";       // operation_triangulation.stix2
inline constexpr const char* triangulationProcess = "BackupAgent";       // operation_triangulation.stix2
inline constexpr const char* candiruDomain = "conquerconfess.com";       // candiru.stix2
} // namespace RealIndicators

// Two campaigns for the tests of matches past a list's limit: "Adware-Generic", an indicator of
// 100 domains, and "Mercenary-X", one domain and one IPv4 address.
namespace TwoCampaigns {
inline constexpr const char* adware = "Adware-Generic";
inline constexpr const char* mercenary = "Mercenary-X";
inline constexpr const char* mercenaryDomain = "relay.mercenary.example";
inline constexpr const char* mercenaryAddress = "198.51.100.23";
inline constexpr std::int64_t adwareDomains = 100;

// The adware campaign's domain number `n`.
std::string adwareDomain(std::int64_t n);
// The indicators of both.
std::vector<SpywareIoC> indicators();
} // namespace TwoCampaigns

// The feed name of the indicators that the tests add themselves.
inline constexpr const char* testFeedName = "Forensic test indicators";

// The standard antivirus test file: the built-in set holds its SHA-256.
inline constexpr std::string_view eicar = R"(X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*)";

SpywareIoC indicator(IoCType type, std::string value, std::string campaign = "Test Campaign");

// A file of tests/data/stix.
std::filesystem::path stixFeed(const std::string& name);

// A new engine with the built-in set, the named real feeds imported from tests/data/stix and the
// extra indicators under testFeedName (when there are any).
std::unique_ptr<SpywareIoCEngine> engineWith(std::initializer_list<const char*> feeds,
                                             const std::vector<SpywareIoC>& extra = {});

// The titles of the findings, in order.
std::vector<std::string> titlesOf(const std::vector<ForensicFinding>& findings);

// Everything of each finding but its identifier, in order: what two scans of the same files must
// agree on.
std::vector<std::string> contentsOf(const std::vector<ForensicFinding>& findings);

// The findings with the given title.
std::vector<ForensicFinding> findingsTitled(const std::vector<ForensicFinding>& findings, std::string_view title);

} // namespace sorvanite::test
