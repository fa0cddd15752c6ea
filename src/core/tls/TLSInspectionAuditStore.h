#pragma once

#include "base/Bytes.h"
#include "base/PrivateTemporaryFolder.h"
#include "tls/TLSInspectionResult.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace sorvanite {

// The process's one in-memory log of TLS probe results, newest first, at most 500.
// Every operation takes the lock only to change or copy the list, never while formatting.
class TLSInspectionAuditStore final {
public:
    static constexpr std::size_t capacity = 500;
    static constexpr std::string_view csvHeader =
        "timestamp,host,port,tls_version,key_exchange_group,key_exchange_code,is_post_quantum,is_hrr,ciphersuite,"
        "cert_summary,via_tor,error";
    // The export files of the TLS inspector screen, in the launch's private temporary folder.
    static constexpr std::string_view jsonExportFileName = "sorvanite-tls-audit.json";
    static constexpr std::string_view csvExportFileName = "sorvanite-tls-audit.csv";

    TLSInspectionAuditStore() = default;
    TLSInspectionAuditStore(const TLSInspectionAuditStore&) = delete;
    TLSInspectionAuditStore& operator=(const TLSInspectionAuditStore&) = delete;

    // Inserts at the front, then drops the oldest beyond 500.
    void record(TLSInspectionResult result);
    std::vector<TLSInspectionResult> allResults() const;
    void clear();

    // A pretty-printed, key-sorted JSON array of the whole log, newest first, dates in ISO 8601.
    // Throws JsonWriter::EncodingError when the encoder refuses a value.
    Bytes exportJSON() const;
    // The header and one fully quoted row per result, every line ended by "\n".
    std::string exportCSV() const;

    // Writes the export to its fixed file name in `folder`, replacing an earlier one (mode 0600).
    std::expected<std::filesystem::path, std::string> writeJSONExport(const PrivateTemporaryFolder& folder) const;
    std::expected<std::filesystem::path, std::string> writeCSVExport(const PrivateTemporaryFolder& folder) const;

    // One CSV field: the value with every '"' doubled, between double quotes.
    static std::string csvField(std::string_view value);

private:
    mutable std::mutex m_lock;
    std::vector<TLSInspectionResult> m_entries; // newest first
};

} // namespace sorvanite
