/*
 * Keeps probe results in a mutex-guarded list and renders them as JSON or CSV, in memory or as
 * files. Both exporters work on the copy that allResults() takes, so a result recorded meanwhile
 * is missing from that export but does not disturb it. The file writers build on the exporters and
 * return either a path or an error text.
 */
#include "tls/TLSInspectionAuditStore.h"

#include "base/JsonWriter.h"
#include "base/UnicodeText.h"

namespace sorvanite {

void TLSInspectionAuditStore::record(TLSInspectionResult result)
{
    std::lock_guard lock(m_lock);
    // Inserting at the front keeps the newest first, so the resize below cuts the oldest from the
    // back: a 501st result pushes out one.
    m_entries.insert(m_entries.begin(), std::move(result));
    if (m_entries.size() > capacity)
        m_entries.resize(capacity);
}

std::vector<TLSInspectionResult> TLSInspectionAuditStore::allResults() const
{
    std::lock_guard lock(m_lock);
    return m_entries;
}

void TLSInspectionAuditStore::clear()
{
    // Declared outside the locked scope, so the old entries are destroyed after the lock is
    // released.
    std::vector<TLSInspectionResult> dropped;
    {
        std::lock_guard lock(m_lock);
        dropped.swap(m_entries);
    }
}

Bytes TLSInspectionAuditStore::exportJSON() const
{
    // allResults() takes the lock itself; the mutex is not recursive, so it must not be held here.
    auto entries = allResults();
    // An explicit array keeps an empty log an empty array, where a default-constructed value would
    // be null.
    nlohmann::json array = nlohmann::json::array();
    for (const auto& entry : entries)
        array.push_back(entry.toJson());
    return toBytes(JsonWriter::write(array, JsonWriter::Style::prettySorted));
}

std::string TLSInspectionAuditStore::csvField(std::string_view value)
{
    // Text that is not UTF-8 (a host or a certificate name from outside) is repaired, not dropped.
    std::string valid = UnicodeText::toValidUtf8(value);
    std::string field;
    field.reserve(valid.size() + 2);
    field.push_back('"');
    for (char c : valid) {
        // A quote inside the value is written twice, so a"b becomes "a""b".
        if (c == '"')
            field.push_back('"');
        field.push_back(c);
    }
    field.push_back('"');
    return field;
}

std::string TLSInspectionAuditStore::exportCSV() const
{
    auto entries = allResults();
    auto boolean = [](bool value) { return value ? "true" : "false"; };
    std::string csv(csvHeader);
    csv.push_back('\n');
    for (const auto& entry : entries) {
        // The order must match the column names in csvHeader, since nothing else ties a value to
        // its column.
        const std::string fields[] = {Iso8601::format(entry.timestamp),
                                      entry.host,
                                      std::to_string(entry.port),
                                      entry.tlsVersion,
                                      entry.keyExchangeGroup,
                                      entry.keyExchangeHex(),
                                      boolean(entry.isPostQuantum),
                                      boolean(entry.isHelloRetryRequest),
                                      entry.ciphersuite,
                                      entry.certSummary,
                                      boolean(entry.viaTor),
                                      entry.errorMessage.value_or("")};
        bool first = true;
        for (const auto& field : fields) {
            if (!first)
                csv.push_back(',');
            first = false;
            csv += csvField(field);
        }
        csv.push_back('\n');
    }
    return csv;
}

std::expected<std::filesystem::path, std::string>
TLSInspectionAuditStore::writeJSONExport(const PrivateTemporaryFolder& folder) const
{
    Bytes json;
    // Text the encoder refuses becomes an error value here, and no file is written in that case.
    try {
        json = exportJSON();
    } catch (const JsonWriter::EncodingError& error) {
        return std::unexpected(std::string(error.what()));
    }
    return folder.writeFile(jsonExportFileName, json);
}

std::expected<std::filesystem::path, std::string>
TLSInspectionAuditStore::writeCSVExport(const PrivateTemporaryFolder& folder) const
{
    // The temporary CSV text lives until the end of this full expression, and so through the
    // write.
    return folder.writeFile(csvExportFileName, asBytes(exportCSV()));
}

} // namespace sorvanite
