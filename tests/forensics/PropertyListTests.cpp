/*
 * Checks which property lists PropertyList accepts and which it refuses, and that accepted ones
 * read back with the right types and text. Inputs are either written by the fixtures or built here
 * byte by byte, for shapes an ordinary writer would not produce: cycles, deep chains and heavily
 * shared objects. The hand-built ones go from arrayOf through binaryPlist into parse. An object's
 * number is its position in the vector given to binaryPlist, so the order in which a helper pushes
 * objects decides what each reference means.
 */
#include "forensics/PropertyList.h"
#include "forensics/PropertyListShape.h"

#include "ForensicFixtures.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <limits>

namespace sorvanite {
namespace {

using test::PlistFormat;

// The truncation test compares its cuts with a description taken at this limit, so it must exceed
// that whole text, which holds fifty strings of 1000 bytes.
constexpr std::size_t kDescriptionBytes = 1 << 20;

// A binary property list made of the given encoded objects, with one-byte references and
// four-byte offsets; the first object is the top one.
Bytes binaryPlist(const std::vector<Bytes>& objects)
{
    // Offsets count from the start of the file, magic included, so the first object sits at 8. For
    // an array of one reference followed by the integer 1, the objects start at 8 and 11, the
    // offset table at 13 and the trailer at 21, and the whole is 53 bytes.
    Bytes out = toBytes("bplist00");
    std::vector<std::uint32_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), object.begin(), object.end());
    }
    auto tableOffset = static_cast<std::uint64_t>(out.size());
    for (auto offset : offsets)
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(offset >> shift));
    Bytes trailer(32, 0);
    // A reader finds the trailer by its place at the end and takes both widths from it. They must
    // agree with what is written: four bytes per offset in the loop above, two big-endian bytes
    // per reference in arrayOf.
    trailer[6] = 4; // offset width
    trailer[7] = 2; // reference width
    // Writes a 64-bit big-endian number by filling its eight bytes from last to first, so 13
    // becomes seven zero bytes and 0x0D.
    auto put = [&](std::size_t at, std::uint64_t value) {
        for (int i = 7; i >= 0; --i, value >>= 8)
            trailer[at + std::size_t(i)] = static_cast<std::uint8_t>(value);
    };
    put(8, objects.size());
    put(16, 0);
    put(24, tableOffset);
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

Bytes arrayOf(std::initializer_list<std::uint16_t> references)
{
    // The high half of the marker says array and the low half holds the count, so two references
    // give 0xA2. The format reserves a low half of 15 for a count stored separately, so this short
    // form serves at most 14 references.
    Bytes object{static_cast<std::uint8_t>(0xA0 | references.size())};
    for (auto reference : references) {
        object.push_back(static_cast<std::uint8_t>(reference >> 8));
        object.push_back(static_cast<std::uint8_t>(reference));
    }
    return object;
}

// Levels 0..n-1 are arrays holding the next level twice; level n is the integer 1. Decoded
// naively, every level doubles the tree.
Bytes doublingPlist(std::uint16_t levels)
{
    // With n levels the file holds n + 1 objects but unfolds to 2^(n+1) - 1 values: ten levels
    // give 1023 arrays and 1024 integers. Every reference points forward, so the list has no
    // cycle.
    std::vector<Bytes> objects;
    for (std::uint16_t level = 0; level < levels; ++level)
        objects.push_back(arrayOf({std::uint16_t(level + 1), std::uint16_t(level + 1)}));
    objects.push_back(Bytes{0x10, 0x01});
    return objects.size() ? binaryPlist(objects) : Bytes{};
}

// The depth counts the arrays only; the string inside them is one level more.
std::string nestedXml(std::size_t depth)
{
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)";
    for (std::size_t i = 0; i < depth; ++i)
        xml += "<array>";
    xml += "<string>bottom.example.com</string>";
    for (std::size_t i = 0; i < depth; ++i)
        xml += "</array>";
    return xml + "</plist>";
}

TEST(PropertyList, ReadsXmlAndBinaryListsWrittenByPlistlib)
{
    test::TemporaryDirectory folder;
    const char* json = R"({"IsEncrypted": true, "Name": "Backup of a phone", "Count": -42, "Ratio": 0.5,
        "Blob": "data:736563726574", "PayloadContent": [{"PayloadType": "com.apple.proxy.http.global",
        "Host": "proxy.example.org"}, {"PayloadType": "com.apple.wifi.managed"}]})";
    for (auto format : {PlistFormat::xml, PlistFormat::binary}) {
        auto path = folder.path() / (format == PlistFormat::xml ? "xml.plist" : "binary.plist");
        test::writePlist(path, json, format);
        auto list = PropertyList::read(path);
        ASSERT_TRUE(list);
        auto root = list->root();
        ASSERT_TRUE(root.isDictionary());
        EXPECT_EQ(root.member("IsEncrypted")->boolean(), true);
        EXPECT_EQ(root.member("Name")->string(), "Backup of a phone");
        // The getters do not convert: a string asked for as a boolean, or a boolean asked for as a
        // string, gives nothing, just as a missing member does.
        EXPECT_FALSE(root.member("Name")->boolean());
        EXPECT_FALSE(root.member("IsEncrypted")->string());
        EXPECT_FALSE(root.member("Missing"));
        auto payloads = root.member("PayloadContent")->items();
        ASSERT_EQ(payloads.size(), 2u);
        EXPECT_EQ(payloads[0].member("PayloadType")->string(), "com.apple.proxy.http.global");
        EXPECT_TRUE(root.member("Name")->items().empty());

        auto description = root.description(kDescriptionBytes);
        // Each piece is looked up on its own, so key order and indentation may vary. The value
        // written as "data:" and hex digits comes back as bytes, shown in angle brackets.
        for (auto piece : {"IsEncrypted = true;", "Name = Backup of a phone;", "Count = -42;", "Ratio = 0.5;",
                           "Blob = <736563726574>;", "PayloadType = com.apple.proxy.http.global;",
                           "Host = proxy.example.org;", "PayloadType = com.apple.wifi.managed;"})
            EXPECT_NE(description.find(piece), std::string::npos) << piece << " in " << description;
    }
}

TEST(PropertyList, RefusesWhatIsNoPropertyList)
{
    test::TemporaryDirectory folder;
    test::writePlist(folder.path() / "profile.plist", R"({"PayloadType": "Configuration"})", PlistFormat::xml);
    test::writeSignedCms(folder.path() / "profile.plist", folder.path() / "signed.mobileconfig");
    auto whole = test::readAllBytes(folder.path() / "profile.plist");
    // The inputs fail in different ways: nothing at all, no known format, XML that breaks off, a
    // binary magic with no trailer behind it, a real file cut in half, and a list wrapped in a
    // signed message, which parse does not unwrap.
    const Bytes inputs[] = {
        {},
        toBytes("plain text, no list"),
        toBytes("<?xml version=\"1.0\"?><plist><dict><key>a</key>"),
        toBytes("bplist00"),
        Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)),
        test::readAllBytes(folder.path() / "signed.mobileconfig"),
    };
    for (const auto& input : inputs)
        EXPECT_FALSE(PropertyList::parse(input)) << asText(input).substr(0, 40);
    EXPECT_FALSE(PropertyList::read(folder.path() / "missing.plist"));
    EXPECT_FALSE(PropertyList::read(folder.path()));
}

TEST(PropertyList, RefusesNestingThatWouldExhaustTheDecodersStack)
{
    // One array to either side of the limit is tested, so the result is the same whether or not
    // the innermost string counts as a level.
    EXPECT_TRUE(PropertyList::parse(toBytes(nestedXml(PropertyList::maximumDepth - 1))));
    EXPECT_FALSE(PropertyList::parse(toBytes(nestedXml(PropertyList::maximumDepth + 1))));
    EXPECT_FALSE(PropertyList::parse(toBytes(nestedXml(400'000))));

    // Each array holds just the next object, and the integer 7 ends the chain. Object numbers are
    // 16 bits wide, so 60,000 links still fit without a number wrapping round.
    auto chain = [](std::size_t depth) {
        std::vector<Bytes> objects;
        for (std::size_t i = 0; i < depth; ++i)
            objects.push_back(arrayOf({std::uint16_t(i + 1)}));
        objects.push_back(Bytes{0x10, 0x07});
        return binaryPlist(objects);
    };
    EXPECT_TRUE(PropertyList::parse(chain(PropertyList::maximumDepth - 1)));
    EXPECT_FALSE(PropertyList::parse(chain(PropertyList::maximumDepth + 1)));
    EXPECT_FALSE(PropertyList::parse(chain(60'000)));
}

TEST(PropertyList, RefusesSharedReferencesThatWouldUnfoldWithoutBound)
{
    // Ten levels unfold to about two thousand values: a list may share objects.
    auto shared = PropertyList::parse(doublingPlist(10));
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared->root().isArray());
    // Sixty levels would unfold to 2^60 values in a few hundred bytes.
    EXPECT_FALSE(PropertyList::parse(doublingPlist(60)));
}

TEST(PropertyList, RefusesSharedStringsThatWouldUnfoldIntoTooManyBytes)
{
    // The decoder copies a shared string once per reference.
    auto shape = PropertyListShape::binaryShape(asBytes(test::binaryListSharingOneString(10, 1000)), 512,
                                                std::numeric_limits<std::size_t>::max(),
                                                std::numeric_limits<std::size_t>::max());
    ASSERT_TRUE(shape);
    // The string counts again at each reference: 10 times 1000 bytes, and ten strings plus their
    // array make 11 nodes.
    EXPECT_EQ(shape->unfoldedBytes, 10'000u);
    EXPECT_EQ(shape->unfoldedNodes, 11u);

    constexpr std::size_t kMebibyte = 1024 * 1024;
    auto fits = PropertyList::parse(asBytes(test::binaryListSharingOneString(16, 4 * kMebibyte)));
    ASSERT_TRUE(fits); // 64 MiB once unfolded: at the limit
    EXPECT_EQ(fits->root().items().size(), 16u);
    // A seventeenth reference makes 68 MiB; the case after it would unfold to nearly 6 GiB.
    EXPECT_FALSE(PropertyList::parse(asBytes(test::binaryListSharingOneString(17, 4 * kMebibyte))));
    EXPECT_FALSE(PropertyList::parse(asBytes(test::binaryListSharingOneString(2000, 3 * kMebibyte))));
}

TEST(PropertyList, DescriptionStopsGrowingAtItsLimit)
{
    auto list = PropertyList::parse(asBytes(test::binaryListSharingOneString(50, 1000)));
    ASSERT_TRUE(list);
    auto whole = list->root().description(kDescriptionBytes);
    EXPECT_GT(whole.size(), 50'000u);
    // The limit counts bytes and cuts wherever it falls, even inside a string. The values from 999
    // to 1007 lie near the end of the first string.
    for (std::size_t limit : {0u, 1u, 5u, 999u, 1000u, 1007u, 20'000u}) {
        auto cut = list->root().description(limit);
        EXPECT_EQ(cut, whole.substr(0, limit)) << limit;
    }
}

TEST(PropertyList, RefusesKeysTheDecoderCannotHandOut)
{
    // A UTF-16 key holding U+0000 makes libplist abort when the key is read; a value is read
    // with its length and may hold one.
    test::TemporaryDirectory folder;
    // The accented letter is beyond ASCII, which makes the binary writer store the string as
    // UTF-16. The key in ascii.plist has a NUL but no such letter, and is accepted.
    test::writePlist(folder.path() / "key.plist", R"({"\u00e9\u0000b": "x"})", PlistFormat::binary);
    test::writePlist(folder.path() / "value.plist", R"({"k": "\u00e9\u0000b"})", PlistFormat::binary);
    test::writePlist(folder.path() / "ascii.plist", R"({"a\u0000b": "x"})", PlistFormat::binary);
    EXPECT_FALSE(PropertyList::read(folder.path() / "key.plist"));
    for (auto name : {"value.plist", "ascii.plist"}) {
        auto list = PropertyList::read(folder.path() / name);
        ASSERT_TRUE(list) << name;
        EXPECT_FALSE(list->root().description(kDescriptionBytes).empty());
    }
}

TEST(PropertyList, RefusesBinaryListsThatPointOutsideThemselvesOrIntoThemselves)
{
    EXPECT_FALSE(PropertyList::parse(binaryPlist({arrayOf({0})}))); // contains itself
    // The first reference is good and only the second leads back to the array, so checking one
    // reference per array would not be enough.
    EXPECT_FALSE(PropertyList::parse(binaryPlist({arrayOf({1, 0}), Bytes{0x10, 0x01}})));
    EXPECT_FALSE(PropertyList::parse(binaryPlist({arrayOf({5})}))); // no object 5
    auto valid = binaryPlist({arrayOf({1}), Bytes{0x10, 0x01}});
    ASSERT_TRUE(PropertyList::parse(valid));
    // Of 53 bytes these cuts leave 52, 45, 22 and 9, the last being the magic and the array's
    // marker byte.
    for (std::size_t cut : {std::size_t(1), std::size_t(8), std::size_t(31), valid.size() - 9}) {
        Bytes damaged(valid.begin(), valid.end() - std::ptrdiff_t(cut));
        EXPECT_FALSE(PropertyList::parse(damaged)) << cut;
    }
    auto wrongTable = valid;
    // This is the low byte of the table offset, which turns from 13 into 255 in a file of 53
    // bytes.
    wrongTable[wrongTable.size() - 1] = 0xFF; // the offset table beyond the data
    EXPECT_FALSE(PropertyList::parse(wrongTable));
}

} // namespace
} // namespace sorvanite
