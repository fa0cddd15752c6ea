/*
 * Checks how text is drawn from artifacts in two ways: as runs of printable ASCII in raw bytes,
 * and as the readable content of a whole file. The first is held against a table of small cases
 * and then against the system's strings tool on pseudo-random data. The second writes files to a
 * temporary folder and reads them back under a given extension, which decides whether a property
 * list is described or read as plain text. The last test pins how the limit on a property list's
 * text is counted.
 */
#include "forensics/ArtifactText.h"

#include "ForensicFixtures.h"
#include "support/Subprocess.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace sorvanite {
namespace {

using test::PlistFormat;

TEST(ExtractPrintableStrings, KeepsRunsOfPrintableAsciiOfTheMinimumLength)
{
    // Two literals are written with care. The first case passes its length of 8, since the string
    // would otherwise end at the embedded zero byte. The case with 0x7F is split in two, since the
    // hex escape would otherwise swallow the letters abcdef as further digits. With a minimum of
    // 5, abcd is dropped and abcde kept, and the three letters of caf before the accented
    // character are lost.
    struct Case {
        std::string data;
        std::vector<std::string> expected;
    } cases[] = {
        {std::string("ab\0hello", 8), {"hello"}},
        {"abcd", {}},
        {"abcde", {"abcde"}},
        {"first\tsecond\nthird\rfourth", {"first", "second", "third", "fourth"}},
        {"~ !#$%\x7F" "abcdef\x80ghijkl", {"~ !#$%", "abcdef", "ghijkl"}},
        {"caf\xC3\xA9s are nice", {"s are nice"}},
        {"", {}},
        {std::string(3, '\0'), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArtifactText::extractPrintableStrings(asBytes(c.data), 5), c.expected) << c.data;
    // A space counts as printable, so the text stays one run even when a single character would be
    // enough for a run.
    EXPECT_EQ(ArtifactText::extractPrintableStrings(asBytes("ab cd"), 1), (std::vector<std::string>{"ab cd"}));
}

TEST(ExtractPrintableStrings, AgreesWithStringsOnRandomData)
{
    test::TemporaryDirectory folder;
    // A fixed seed, so a failure can be repeated with the same build.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> printable(0x20, 0x7E);
    // Lengths from 0 to 12 fall on both sides of the minimum of 5, so the data holds runs to keep
    // and runs to drop.
    std::uniform_int_distribution<int> runLength(0, 12);
    Bytes data;
    while (data.size() < 200'000) {
        for (int i = runLength(random); i > 0; --i)
            data.push_back(static_cast<std::uint8_t>(printable(random)));
        int separator = byte(random);
        // strings(1) counts a tab as printable; here it ends a run, so none is written.
        if (separator == '\t' || (separator >= 0x20 && separator <= 0x7E))
            separator = 0;
        data.push_back(static_cast<std::uint8_t>(separator));
    }
    test::writeFile(folder.path() / "blob.bin", ByteView(data));
    // Needs the strings tool on the machine. The option -a makes it read the whole file, and -n 5
    // sets the same minimum as the call below; it prints one run per line, which the loop
    // imitates.
    auto reference = test::runProcess({"strings", "-a", "-n", "5", (folder.path() / "blob.bin").string()});
    ASSERT_EQ(reference.exitCode, 0);
    std::string ours;
    for (const auto& run : ArtifactText::extractPrintableStrings(data, 5))
        ours += run + "\n";
    EXPECT_EQ(ours, reference.output);
}

TEST(ExtractReadableText, DescribesPropertyListsAndReadsOtherFilesAsText)
{
    test::TemporaryDirectory folder;
    const auto& root = folder.path();
    const char* json = R"({"Server": "c2.example.com", "Port": 443})";
    test::writePlist(root / "xml.plist", json, PlistFormat::xml);
    test::writePlist(root / "binary.plist", json, PlistFormat::binary);
    test::writeFile(root / "text.plist", "not a list but text naming c2.example.com");
    test::writeFile(root / "bom.txt", "\xEF\xBB\xBFwith a byte-order mark");
    test::writeFile(root / "latin1.txt", "caf\xE9");

    for (auto name : {"xml.plist", "binary.plist"}) {
        auto text = ArtifactText::extractReadableText(root / name, "plist");
        ASSERT_TRUE(text) << name;
        EXPECT_NE(text->find("Server = c2.example.com;"), std::string::npos) << *text;
        EXPECT_EQ(text->find("<key>"), std::string::npos);
    }
    // The same list under another extension is read as the text it is.
    auto raw = ArtifactText::extractReadableText(root / "xml.plist", "xml");
    ASSERT_TRUE(raw);
    EXPECT_NE(raw->find("<key>Server</key>"), std::string::npos);
    // A file that does not parse as a property list falls back to plain text, even under the plist
    // extension.
    EXPECT_EQ(ArtifactText::extractReadableText(root / "text.plist", "plist"),
              "not a list but text naming c2.example.com");
    EXPECT_EQ(ArtifactText::extractReadableText(root / "bom.txt", "txt"), "with a byte-order mark");
    // A lone 0xE9 is not valid UTF-8, so there is no text at all rather than a damaged one; a file
    // that does not exist gives the same empty result.
    EXPECT_FALSE(ArtifactText::extractReadableText(root / "latin1.txt", "txt"));
    EXPECT_FALSE(ArtifactText::extractReadableText(root / "missing.txt", "txt"));
}

// The limit counts characters as a reader sees them, neither bytes nor code points. The accented
// text has 600,000 characters made of 1,200,000 code points and 1,800,000 bytes, and it must come
// through uncut.
TEST(ExtractReadableText, CutsAPropertyListsTextAtAMillionCharacters)
{
    test::TemporaryDirectory folder;
    const auto& root = folder.path();
    std::string longAscii(1'200'000, 'a');
    std::string accented;
    for (int i = 0; i < 600'000; ++i)
        accented += "e\xCC\x81"; // one character of three bytes
    test::writePlist(root / "ascii.plist", R"({"Long": ")" + longAscii + R"("})", PlistFormat::binary);
    test::writePlist(root / "accented.plist", R"({"Long": ")" + accented + R"("})", PlistFormat::binary);

    auto ascii = ArtifactText::extractReadableText(root / "ascii.plist", "plist");
    ASSERT_TRUE(ascii);
    EXPECT_EQ(ascii->size(), ArtifactText::propertyListTextLimit);
    auto kept = ArtifactText::extractReadableText(root / "accented.plist", "plist");
    ASSERT_TRUE(kept);
    EXPECT_GT(kept->size(), ArtifactText::propertyListTextLimit);
    // The closing brace is the end of the description, so finding it shows that nothing was cut
    // off.
    EXPECT_TRUE(kept->ends_with("}"));
}

} // namespace
} // namespace sorvanite
