/*
 * Supplies a fixed list of spyware indicators, put together in memory from literals with no file
 * or network access. The first call to all() runs build, which adds one antivirus test digest and
 * then hands each campaign's rows to addCampaign; later calls return the same vector. Entries keep
 * the order in which the source lists them, so moving a row changes the order callers see. Callers
 * share that one constant vector and get it by reference.
 */
#include "threat/BuiltInIndicators.h"

#include "threat/PegasusStaging.h"

namespace sorvanite::BuiltInIndicators {
namespace {

// The source text given to every row that goes through addCampaign; the test digest names its own
// source instead.
constexpr const char* kCuratedSource = "Sorvanite Curated Sample (verify against official feed)";

// The part of an indicator that differs from row to row. It owns no text: the pointers must stay
// valid until addCampaign has built the entries, which string literals do by lasting for the whole
// program.
struct Row {
    IoCType type;
    const char* value;
    const char* description;
};

// Appends one indicator per row, in row order, with the campaign and the curated source filled in.
// Nothing is merged or checked for duplicates here, so a row listed twice is appended twice.
void addCampaign(std::vector<SpywareIoC>& out, std::string_view campaign, std::initializer_list<Row> rows)
{
    for (const auto& row : rows)
        out.emplace_back(row.type, row.value, std::string(campaign), kCuratedSource, row.description);
}

// Every domain below is listed in the investigators' published indicator feed of its campaign
// (Amnesty International's investigations repository for Pegasus, Predator and FinFisher; the
// mobile verification community's indicator repository for KingsPawn, Candiru and
// Operation Triangulation).
std::vector<SpywareIoC> build()
{
    using enum IoCType;
    std::vector<SpywareIoC> out;
    // Added directly, not through addCampaign, because its source differs from kCuratedSource. It
    // comes first, so it is element 0 of the list.
    out.emplace_back(sha256, "275a021bbfb6489e54d471899f7db9d1663fc695ec2fe2a2c4538aabf651fd0f",
                     "EICAR-Standard-Test-File", "Built-in Standard Verification",
                     "Standard EICAR antivirus test payload SHA-256.");

    // Row holds only a pointer, so the joined path is kept in a named string that outlives the
    // addCampaign call. As a static it is complete before the vector in all() is, and is therefore
    // destroyed after it. The last part comes from PegasusStaging, so a change of that constant
    // changes this indicator too.
    static const std::string pegasusStagingPath = "/private/var/db/" + std::string(PegasusStaging::directoryName);
    constexpr const char* pegasusListed = "Process name listed in Amnesty International Pegasus indicators.";
    // 34 rows: 13 domains, 20 process names and one path. With the digest and the 8, 2, 3, 3 and 3
    // rows of the later campaigns that makes 54, the number stated in the header; adding or
    // removing a row means changing that number as well.
    addCampaign(out, PegasusStaging::campaign,
                {
                    {domain, "free247downloads.com", "Publicly documented Pegasus delivery domain."},
                    {domain, "urlpush.net", "Publicly documented Pegasus infection domain."},
                    {domain, "opposedarrangement.net", "Publicly documented Pegasus C2 domain."},
                    {domain, "apiapple.com", "Publicly documented Pegasus lookalike domain."},
                    {domain, "whatsappsupport.net", "Publicly documented Pegasus phishing domain."},
                    {domain, "baramije.net", "Publicly documented Pegasus infrastructure domain."},
                    {domain, "akhbar-almasdar.com", "Publicly documented Pegasus infrastructure domain."},
                    {domain, "gostatspro.com", "Publicly documented Pegasus telemetry lookalike domain."},
                    {domain, "smser.net", "Publicly documented Pegasus SMS lure domain."},
                    {domain, "stopsms.biz", "Publicly documented Pegasus SMS lure domain."},
                    {domain, "securesmsing.com", "Publicly documented Pegasus SMS lure domain."},
                    {domain, "infospress.com", "Publicly documented Pegasus targeting domain."},
                    {domain, "khaleejtimes.online", "Publicly documented Pegasus targeting domain."},
                    {process, "bh", "Historical Pegasus process name artifact from Amnesty MVT docs."},
                    {process, "roleaboutd", "Historical Pegasus iOS process artifact."},
                    {process, "msgtracert", "Historical Pegasus macOS/iOS process artifact."},
                    {process, "pcsd", "Historical Pegasus process artifact from Amnesty MVT docs."},
                    {process, "com.apple.itunesstored.helper", "Historical Pegasus masqueraded process label."},
                    {process, "BHF", pegasusListed},
                    {process, "ckkeyrollfd", pegasusListed},
                    {process, "cfprefsdwatcher", pegasusListed},
                    {process, "fservernetd", pegasusListed},
                    {process, "aggregatenotificationd", pegasusListed},
                    {process, "rlaccountd", pegasusListed},
                    {process, "com.apple.rapports.events", pegasusListed},
                    {process, "otpgrefd", pegasusListed},
                    {process, "frtipd", pegasusListed},
                    {process, "xpccfd", pegasusListed},
                    {process, "launchrexd", pegasusListed},
                    {process, "msgacntd", pegasusListed},
                    {process, "ifrflagd", pegasusListed},
                    {process, "setframed", pegasusListed},
                    {process, "gatekeeperd", pegasusListed},
                    {filePath, pegasusStagingPath.c_str(),
                     "Documented Pegasus staging path in iOS sysdiagnose/shutdown.log."},
                });
    addCampaign(out, "Predator (Cytrox/Intellexa)",
                {
                    {domain, "hellasjournal.website", "Publicly documented Predator targeting domain."},
                    {domain, "safelyredirecting.com", "Publicly documented Predator redirect domain."},
                    {domain, "bbcsworld.com", "Publicly documented Predator lookalike domain."},
                    {domain, "mozillaupdate.xyz", "Publicly documented Predator delivery domain."},
                    {domain, "android-apps.tech", "Publicly documented Predator delivery domain."},
                    {domain, "getsignalapps.live", "Publicly documented Predator delivery domain."},
                    {domain, "bitlyrs.com", "Publicly documented Predator URL-shortener lure."},
                    {domain, "icloudflair.com", "Publicly documented Predator CDN typosquat."},
                });
    addCampaign(out, "QuaDream (KingsPawn)",
                {
                    {domain, "wikipedoptions.com", "Publicly documented KingsPawn domain."},
                    {domain, "datacentertime.com", "Publicly documented KingsPawn infrastructure domain."},
                });
    addCampaign(out, "Candiru (Sourgum)",
                {
                    {domain, "conquerconfess.com", "Publicly documented Candiru domain."},
                    {domain, "fbcdnads.live", "Publicly documented Candiru lookalike domain."},
                    {domain, "noc-service-streamer.com", "Publicly documented Candiru C2 domain."},
                });
    addCampaign(out, "TriangleDB",
                {
                    {domain, "backuprabbit.com", "Publicly documented TriangleDB C2 indicator."},
                    {domain, "snoweeanalytics.com", "Publicly documented TriangleDB infrastructure indicator."},
                    {domain, "unlimitedteacup.com", "Publicly documented TriangleDB indicator."},
                });
    addCampaign(out, "FinFisher (FinSpy)",
                {
                    {domain, "browserupdate.download", "Historical FinSpy infrastructure indicator."},
                    {process, "apple_update_helper", "Historical FinSpy macOS persistence artifact."},
                    {process, "com.apple.system.updater", "Historical FinSpy macOS LaunchAgent artifact."},
                });
    return out;
}

} // namespace

const std::vector<SpywareIoC>& all()
{
    // Built on the first call. The language lets one thread run the initialiser while others wait,
    // and if build throws, the next call tries again. The returned reference stays valid until
    // static objects are destroyed at program exit.
    static const std::vector<SpywareIoC> indicators = build();
    return indicators;
}

} // namespace sorvanite::BuiltInIndicators
