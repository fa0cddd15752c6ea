/*
 * Builds evidence files for the forensic tests: plain bytes, SQLite databases, property lists,
 * signed CMS messages and one binary property list assembled by hand. Databases, lists and
 * signatures come from external programs, run through one helper that turns a nonzero exit code
 * into an exception. Scratch files for these programs lie beside the output and are removed once
 * the program has succeeded.
 */
#include "ForensicFixtures.h"

#include "support/Subprocess.h"

#include <fstream>
#include <stdexcept>

namespace sorvanite::test {
namespace {

// Debian's interpreter, whatever else is first on PATH.
constexpr const char* kPython = "/usr/bin/python3";

// Takes the output path, the JSON path and the format as arguments. JSON has no byte type, so a
// string such as "data:00ff" stands for the two bytes 00 FF. Keys keep the order of the JSON.
constexpr const char* kPlistWriter = R"(
import json, plistlib, sys
def convert(value):
    if isinstance(value, dict):
        return {key: convert(item) for key, item in value.items()}
    if isinstance(value, list):
        return [convert(item) for item in value]
    if isinstance(value, str) and value.startswith("data:"):
        return bytes.fromhex(value[5:])
    return value
with open(sys.argv[2], encoding="utf-8") as source:
    value = convert(json.load(source))
fmt = plistlib.FMT_BINARY if sys.argv[3] == "binary" else plistlib.FMT_XML
with open(sys.argv[1], "wb") as out:
    plistlib.dump(value, out, fmt=fmt, sort_keys=False)
)";

// The list must not be empty: its first entry is the program and names it in the exception.
void run(const std::vector<std::string>& arguments)
{
    auto result = runProcess(arguments);
    if (result.exitCode != 0)
        throw std::runtime_error(arguments[0] + " failed with exit code " + std::to_string(result.exitCode));
}

void createParent(const std::filesystem::path& path)
{
    // A bare file name has an empty parent, which is no directory to create.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
}

} // namespace

void writeFile(const std::filesystem::path& path, std::string_view content)
{
    createParent(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // A failed open also ends up here, since writing to a stream that did not open leaves it
    // failed.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void writeFile(const std::filesystem::path& path, ByteView content)
{
    writeFile(path, asText(content));
}

Bytes readAllBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields empty Bytes, not an exception.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string sqlText(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted.push_back(c);
        // A quote inside an SQL literal is written twice: it's becomes 'it''s'.
        if (c == '\'')
            quoted.push_back('\'');
    }
    return quoted + "'";
}

std::string sqlBlob(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string blob = "X'";
    // Unsigned, so that bytes above 0x7F give valid indices: 0xAF picks digits 10 and 15, "AF".
    for (unsigned char c : bytes) {
        blob.push_back(kDigits[c >> 4]);
        blob.push_back(kDigits[c & 15]);
    }
    return blob + "'";
}

void runSqlite(const std::filesystem::path& path, std::string_view sql)
{
    // The statements go through a file: a command-line argument holds at most 128 KiB.
    auto script = path.parent_path() / (path.filename().string() + ".sql");
    // This also creates the folder that the database itself goes into.
    writeFile(script, sql);
    run({"sqlite3", "-batch", "-bail", path.string(), ".read '" + script.string() + "'"});
    std::filesystem::remove(script);
}

void writePlist(const std::filesystem::path& path, std::string_view json, PlistFormat format)
{
    // The value goes through a file: a command-line argument holds at most 128 KiB.
    auto source = path.parent_path() / (path.filename().string() + ".json");
    writeFile(source, json);
    run({kPython, "-c", kPlistWriter, path.string(), source.string(), format == PlistFormat::binary ? "binary" : "xml"});
    std::filesystem::remove(source);
}

void writeSignedCms(const std::filesystem::path& input, const std::filesystem::path& output)
{
    auto key = output.parent_path() / (output.filename().string() + ".key.pem");
    auto certificate = output.parent_path() / (output.filename().string() + ".cert.pem");
    // A throwaway self-signed certificate; the output's folder must already exist, as nothing here
    // creates it.
    run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
         "1", "-subj", "/CN=Sorvanite Test Profile Signer", "-keyout", key.string(), "-out", certificate.string()});
    // -nodetach embeds the input in the message, and -binary keeps its bytes from being converted
    // as text.
    run({"openssl", "cms", "-sign", "-nodetach", "-binary", "-outform", "DER", "-in", input.string(), "-signer",
         certificate.string(), "-inkey", key.string(), "-out", output.string()});
    std::filesystem::remove(key);
    std::filesystem::remove(certificate);
}

namespace {

void appendBigEndian(std::string& out, std::uint64_t value, std::size_t width)
{
    // The test comes before the decrement, so the unsigned index stops at 0: value 1 in width 2
    // gives 00 01.
    for (std::size_t i = width; i-- > 0;)
        out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

} // namespace

// Object 0 is the array and object 1 the string. Each reference adds only two bytes to the file,
// but a reader that copies the string per reference needs references times stringBytes. Counts and
// offsets are written in four bytes, so they must fit in 32 bits.
std::string binaryListSharingOneString(std::size_t references, std::size_t stringBytes)
{
    std::string list = "bplist00";
    std::size_t arrayOffset = list.size();
    list.push_back(static_cast<char>(0xAF)); // an array whose count follows as an integer
    list.push_back(0x12);                    // a four-byte integer
    appendBigEndian(list, references, 4);
    for (std::size_t i = 0; i < references; ++i)
        appendBigEndian(list, 1, 2); // every item is object 1
    std::size_t stringOffset = list.size();
    list.push_back(0x5F); // an ASCII string whose length follows as an integer
    list.push_back(0x12);
    appendBigEndian(list, stringBytes, 4);
    list.append(stringBytes, 'A');
    std::size_t tableOffset = list.size();
    // Entry n of the table is the offset of object n: with 2,000 references the array is at 8 and
    // the string at 8 + 6 + 4,000 = 4,014.
    appendBigEndian(list, arrayOffset, 4);
    appendBigEndian(list, stringOffset, 4);
    // The trailer must be exactly the last 32 bytes: 6 zeros, 2 widths and three 8-byte numbers.
    list.append(6, '\0');
    list.push_back(4); // offset width
    list.push_back(2); // reference width
    appendBigEndian(list, 2, 8); // objects
    appendBigEndian(list, 0, 8); // top object
    appendBigEndian(list, tableOffset, 8);
    return list;
}

} // namespace sorvanite::test
