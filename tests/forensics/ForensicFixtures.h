#pragma once

#include "base/Bytes.h"

#include <filesystem>
#include <string>
#include <string_view>

// Builders of forensic fixtures made with independent tools: databases with the sqlite3 shell,
// property lists with Python's plistlib, signed profiles with openssl cms.
namespace sorvanite::test {

// Writes `content` to `path`, creating missing folders.
void writeFile(const std::filesystem::path& path, std::string_view content);
void writeFile(const std::filesystem::path& path, ByteView content);

Bytes readAllBytes(const std::filesystem::path& path);

// `text` as an SQL string literal, and `bytes` as an SQL blob literal.
std::string sqlText(std::string_view text);
std::string sqlBlob(std::string_view bytes);

// Runs `sql` through the sqlite3 shell on the database at `path` (created when missing).
void runSqlite(const std::filesystem::path& path, std::string_view sql);

enum class PlistFormat { xml, binary };

// Writes the JSON value `json` as a property list with plistlib. JSON objects become dictionaries
// and arrays arrays; a string "data:<hex>" becomes a data value.
void writePlist(const std::filesystem::path& path, std::string_view json, PlistFormat format);

// A binary property list, built byte by byte: an array whose `references` items all refer to
// one ASCII string of `stringBytes` letters "A".
std::string binaryListSharingOneString(std::size_t references, std::size_t stringBytes);

// Signs the file at `input` as CMS in DER form (openssl cms -sign -nodetach) with a fresh
// self-signed certificate, writing the signed message to `output`.
void writeSignedCms(const std::filesystem::path& input, const std::filesystem::path& output);

} // namespace sorvanite::test
