/*
 * Exercises a store that keeps one value per file, named after its key, in a folder below a fresh
 * temporary root. Most tests write through the store, then change modes, owners or links behind
 * its back with plain filesystem calls, call the store again and compare both its answer and what
 * is left on disk. Refusals are checked by error code and often by message text. Cases that need a
 * file or folder given away run with effective user 0, and some checks of folder modes go through
 * runAsAnyUser, because root's rights would hide what a mode forbids.
 */
#include "base/KeyValueStore.h"

#include "BeforeNextModeChange.h"
#include "support/FileInspection.h"
#include "support/ScopedEnvironmentVariable.h"
#include "AsAnyUser.h"
#include "ScopedUmask.h"
#include "support/FileSizeLimit.h"
#include "support/TemporaryDirectory.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace sorvanite {
namespace {

using test::modeOf;
using test::namesIn;
using Code = KeyValueStoreError::Code;

// m_root must stay declared before m_store: the store's initializer calls storeFolder(), which
// reads m_root, and members are destroyed in reverse order, so the directory outlives the store.
class KeyValueStoreTest : public testing::Test {
protected:
    // Neither level below the root exists at first, so tests can tell whether the store made the
    // folder, and those that plant something there must create the parent themselves.
    std::filesystem::path storeFolder() const { return m_root.path() / "config" / "sorvanite"; }

    std::optional<Bytes> valueOf(std::string_view key) const
    {
        // There are two layers here: the outer result says whether the read worked, the inner
        // optional whether the key has a value.
        auto value = m_store.data(key);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // one to return. A failed read therefore also yields nullopt, told apart from a missing
        // key by the failure recorded here.
        EXPECT_TRUE(value.has_value()) << value.error().message;
        return value ? *value : std::nullopt;
    }

    void set(std::string_view key, std::string_view value)
    {
        auto result = m_store.set(key, asBytes(value));
        // A failed ASSERT leaves this helper, not the test that called it, which goes on with the
        // failure recorded.
        ASSERT_TRUE(result.has_value()) << result.error().message;
    }

    test::TemporaryDirectory m_root;
    KeyValueStore m_store{storeFolder()};
};

TEST_F(KeyValueStoreTest, StoresAndReadsBackValues)
{
    // The length 13 is given because the literal starts with a NUL byte, where a plain C string
    // would end: 4 raw bytes, 7 for the blank and "binary", 2 for the line ending.
    const std::string values[] = {"", "dark", std::string("\0\x01\xff\xfe binary\r\n", 13), std::string(100000, 'x')};
    // All rounds use the same key, so each one after the first also checks replacement by a value
    // of another length.
    for (const auto& value : values) {
        set("com.sorvanite.settings.v2", value);
        EXPECT_EQ(valueOf("com.sorvanite.settings.v2"), toBytes(value));
    }
    set("other", "kept");
    EXPECT_EQ(valueOf("other"), toBytes("kept"));
    // Writing the second key must not disturb the first, which still holds the last value of the
    // loop, the 100000 characters.
    EXPECT_EQ(valueOf("com.sorvanite.settings.v2"), toBytes(values[3]));
}

TEST_F(KeyValueStoreTest, MissingKeyHasNoValue)
{
    // Reading meets two kinds of absence: here the folder itself is missing, and further down the
    // folder exists but has no file for the key. Neither counts as an error.
    EXPECT_EQ(valueOf("never.set"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(storeFolder())) << "reading must not create the folder";
    set("a", "1");
    EXPECT_EQ(valueOf("b"), std::nullopt);
}

TEST_F(KeyValueStoreTest, FolderIs0700AndFilesAre0600WhateverTheUmask)
{
    // With a umask of 0 nothing is masked out of the modes the store asks for, so 0700 and 0600
    // have to come from the store itself.
    test::ScopedUmask umask(0);
    set("theme", "dark");
    EXPECT_EQ(modeOf(storeFolder()), 0700);
    EXPECT_EQ(modeOf(storeFolder() / "theme"), 0600);
    set("theme", "light");
    // Checked again after a replacement, since the second write may put a new file in place of the
    // first.
    EXPECT_EQ(modeOf(storeFolder() / "theme"), 0600);
}

TEST_F(KeyValueStoreTest, AnExistingLooseFolderIsTightenedOnFirstWrite)
{
    std::filesystem::create_directories(storeFolder());
    // The mode is set explicitly because what create_directories leaves depends on the umask of
    // whoever runs the test.
    ASSERT_EQ(::chmod(storeFolder().c_str(), 0755), 0);
    set("theme", "dark");
    // 0755 lets others read but not write, so the folder is taken over and tightened. Folders that
    // others may write are refused instead, as a later test checks.
    EXPECT_EQ(modeOf(storeFolder()), 0700);
}

// The store's own folder that its owner cannot read (its mode changed by hand) is made private
// again, and the settings in it are read and written as before.
TEST_F(KeyValueStoreTest, AFolderItsOwnerCannotReadIsRepaired)
{
    set("theme", "dark");
    // Root could open the folder whatever its mode. The body gathers its failures as text and
    // returns them, so the comparison is made out here by the test itself.
    EXPECT_EQ(test::runAsAnyUser([&] {
        std::string failures;
        // 0000 gives the owner nothing; 0300 lets the owner enter and write but not list. Neither
        // lets others write, which is what separates these folders from the refused ones.
        for (mode_t unreadable : {mode_t(0000), mode_t(0300)}) {
            if (::chmod(storeFolder().c_str(), unreadable) != 0)
                return std::string("not changed\n");
            auto value = m_store.data("theme");
            if (!value)
                failures += std::to_string(unreadable) + ": " + value.error().message + "\n";
            else if (!*value || std::string((*value)->begin(), (*value)->end()) != "dark")
                failures += std::to_string(unreadable) + ": another value\n";
            // The read alone must have restored 0700, before any write. Modes print in decimal in
            // these messages: 0300 shows as 192 and 0700 as 448.
            if (modeOf(storeFolder()) != 0700)
                failures += std::to_string(unreadable) + ": left at " + std::to_string(modeOf(storeFolder())) + "\n";
            ::chmod(storeFolder().c_str(), unreadable);
            // The read has already mended the folder, so its mode was taken away once more to make
            // the write meet the same obstacle.
            if (auto written = m_store.set("theme", asBytes(std::string_view("dark"))); !written)
                failures += std::to_string(unreadable) + ": " + written.error().message + "\n";
        }
        return failures;
    }), "");
}

TEST_F(KeyValueStoreTest, ReplacingLeavesNoTemporaryFiles)
{
    // Ten writes of "0" to "9" to one key: nine of them replace a file, which is where a temporary
    // could be left behind.
    for (int round = 0; round < 10; ++round)
        set("counter", std::to_string(round));
    set("other", "x");
    // The whole listing is compared, so a leftover under whatever name fails the test, hidden ones
    // included if namesIn lists them as it does in the tests below.
    EXPECT_EQ(namesIn(storeFolder()), (std::vector<std::string>{"counter", "other"}));
    EXPECT_EQ(valueOf("counter"), toBytes("9"));
}

TEST_F(KeyValueStoreTest, RemoveDeletesAndAcceptsMissingKeys)
{
    // Removal succeeds in three states: no folder yet, key present, and key already gone. Callers
    // need not check for existence first.
    EXPECT_TRUE(m_store.remove("never.set").has_value()) << "before the folder exists";
    set("theme", "dark");
    EXPECT_TRUE(m_store.remove("theme").has_value());
    EXPECT_EQ(valueOf("theme"), std::nullopt);
    EXPECT_TRUE(m_store.remove("theme").has_value());
    EXPECT_TRUE(namesIn(storeFolder()).empty());
}

TEST_F(KeyValueStoreTest, KeysAreLimitedToOneSafeFileName)
{
    // The array holds std::string so that keys with a NUL byte keep their full length. As a C
    // string "a\0b" would shrink to "a", which is a valid key.
    const std::string refused[] = {
        "",
        ".",
        "..",
        ".hidden",
        ".theme.tmp-AbC123",
        "a/b",
        "../x",
        "/etc",
        "a b",
        "a\tb",
        "a\\b",
        "a:b",
        "key*",
        "\xc3\xa4",
        "a\xff",
        std::string("a\0b", 3),
        std::string("\0", 1),
    };
    for (const auto& key : refused) {
        // PrintToString escapes control and non-ASCII bytes, so a failure message shows which key
        // it was.
        auto shown = testing::PrintToString(key);
        // Each operation has to refuse the key itself, with the same code; a check in set alone
        // would still let data or remove reach a path such as "../x".
        auto set = m_store.set(key, asBytes("x"));
        ASSERT_FALSE(set.has_value()) << shown;
        EXPECT_EQ(set.error().code, Code::invalidKey) << shown;
        auto data = m_store.data(key);
        ASSERT_FALSE(data.has_value()) << shown;
        EXPECT_EQ(data.error().code, Code::invalidKey) << shown;
        auto removed = m_store.remove(key);
        ASSERT_FALSE(removed.has_value()) << shown;
        EXPECT_EQ(removed.error().code, Code::invalidKey) << shown;
        EXPECT_FALSE(KeyValueStore::isValidKey(key)) << shown;
    }
    // This must stand before the loop below, whose accepted keys create the folder.
    EXPECT_FALSE(std::filesystem::exists(storeFolder())) << "a refused key touched the disk";

    // Dots are refused at the start of a key but not elsewhere, hence "a..b" and "trailing." among
    // the accepted ones. Each key is stored as its own value, so a mix-up between files would
    // show.
    for (const char* key : {"com.sorvanite.settings.v2", "A-Z_0.9", "a", "0", "-", "_", "a..b", "trailing."}) {
        EXPECT_TRUE(KeyValueStore::isValidKey(key)) << key;
        set(key, key);
        EXPECT_EQ(valueOf(key), toBytes(key)) << key;
    }
}

TEST_F(KeyValueStoreTest, ReadRefusesASymbolicLinkInPlaceOfAValue)
{
    set("theme", "dark");
    // The target lies outside the store's folder and is readable by the user, so following the
    // link would succeed and return "planted".
    std::ofstream(m_root.path() / "planted") << "planted";
    std::filesystem::remove(storeFolder() / "theme");
    std::filesystem::create_symlink(m_root.path() / "planted", storeFolder() / "theme");

    auto data = m_store.data("theme");
    ASSERT_FALSE(data.has_value());
    // The link is reported as an error rather than as a missing key, so a caller does not mistake
    // it for a setting that was never made.
    EXPECT_EQ(data.error().code, Code::io);

    // Writing replaces the link itself and leaves its target alone.
    set("theme", "light");
    EXPECT_EQ(valueOf("theme"), toBytes("light"));
    std::ifstream planted(m_root.path() / "planted");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(planted), {}), "planted");
}

// A value is as trusted as the folder only while no one else may change it: a file that others
// may write, or another user's, is refused with what is accepted, until it is mended.
TEST_F(KeyValueStoreTest, ReadsOnlyAValueNoOneElseMayWrite)
{
    // Giving a file to another user takes root's rights, so the foreign case is skipped for
    // everyone else.
    const bool mayGiveAway = ::geteuid() == 0;
    struct Case {
        const char* name;
        mode_t mode;
        bool foreign;
        const char* why; // empty when the value is read
    };
    // What decides is who may write, not who may read: 0644 passes. 0602 has the group's write bit
    // clear but the others' bit set, so a check of the group bit alone would miss it.
    const Case cases[] = {
        {"private", 0600, false, ""},
        {"readable by others", 0644, false, ""},
        {"read-only", 0400, false, ""},
        {"writable by its group", 0660, false, "other users may write it"},
        {"writable by anyone", 0666, false, "other users may write it"},
        {"writable by others but not its group", 0602, false, "other users may write it"},
        {"another user's", 0600, true, "it belongs to user 65534"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.foreign && !mayGiveAway)
            continue;
        set("theme", "dark");
        const auto file = storeFolder() / "theme";
        // The mode is set on a file the store has just written, so the case does not depend on the
        // mode the previous round left, such as 0400 after "read-only".
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (c.foreign) {
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        }
        auto read = m_store.data("theme");
        if (std::string_view(c.why).empty()) {
            ASSERT_TRUE(read.has_value()) << read.error().message;
            EXPECT_EQ(*read, toBytes("dark"));
            // Accepted cases need no mending; the next round writes over the file with its present
            // mode.
            continue;
        }
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().code, Code::io);
        // The message must name the file and the reason together, so the user knows what to mend.
        EXPECT_NE(read.error().message.find("Refusing file " + file.string() + ": " + c.why), std::string::npos)
            << read.error().message;
        EXPECT_NE(read.error().message.find("no one else may write"), std::string::npos) << read.error().message;
        // Mended by hand, it reads again.
        if (c.foreign) {
            // The foreign case already has mode 0600, so its owner is the sole reason for the
            // refusal and must be put back before the value can be read.
            ASSERT_EQ(::chown(file.c_str(), ::geteuid(), ::getegid()), 0);
        }
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        EXPECT_EQ(valueOf("theme"), toBytes("dark"));
    }
}

TEST_F(KeyValueStoreTest, FailedWriteReportsAnIoErrorAndKeepsTheOldValue)
{
    set("theme", "dark");
    // A file size limit of 0 makes writing even the 5 bytes of "light" fail, after the store has
    // got as far as opening something to write.
    auto failure = test::runWithFileSizeLimit(0, [&] {
        auto result = m_store.set("theme", asBytes("light"));
        if (result)
            return std::string("stored");
        // The code is folded into the text because the body hands back a string; a wrong code
        // gives "other: " and fails the prefix check below.
        return std::string(result.error().code == Code::io ? "io: " : "other: ") + result.error().message;
    });
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->starts_with("io: Cannot write")) << *failure;
    EXPECT_EQ(valueOf("theme"), toBytes("dark"));
    // The unfinished temporary must be gone as well, not just the old value kept.
    EXPECT_EQ(namesIn(storeFolder()), std::vector<std::string>{"theme"});
}

TEST_F(KeyValueStoreTest, RemoveAlsoRemovesCopiesThatKilledWritersLeft)
{
    set("com.sorvanite.settings.v2", "{}");
    set("other", "x");
    // Temporaries are named with a dot, the key, ".tmp-" and six more characters. One may hold a
    // full copy of the value, so leaving it behind would keep a removed setting on disk.
    for (const char* name : {".com.sorvanite.settings.v2.tmp-Ab12Cd", ".com.sorvanite.settings.v2.tmp-x9Y8z7",
                             ".other.tmp-Ab12Cd"})
        std::ofstream(storeFolder() / name) << "{\"wireGuardCompanionConf\":\"PrivateKey = ...\"}";
    ASSERT_TRUE(m_store.remove("com.sorvanite.settings.v2").has_value());
    // The other key's temporary stays: removal matches the whole key, not everything that looks
    // like a temporary.
    EXPECT_EQ(namesIn(storeFolder()), (std::vector<std::string>{".other.tmp-Ab12Cd", "other"}));
    // The count is of files deleted: one here, and the value "other" itself is untouched.
    EXPECT_EQ(m_store.removeStaleTemporaries("other"), 1u);
    EXPECT_EQ(namesIn(storeFolder()), std::vector<std::string>{"other"});
}

// Settings planted by another local user (in a shared folder, say) are never read, and nothing
// is written there either.
TEST_F(KeyValueStoreTest, RefusesAFolderThatBelongsToAnotherUser)
{
    std::filesystem::path foreign = storeFolder();
    if (::geteuid() == 0) {
        set("theme", "planted");
        // Only the folder changes hands; the file inside keeps its owner, so the refusal must come
        // from the check of the folder.
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    } else {
        foreign = "/"; // owned by root
    }
    KeyValueStore store(foreign);
    auto data = store.data("theme");
    ASSERT_FALSE(data.has_value());
    EXPECT_EQ(data.error().code, Code::io);
    EXPECT_NE(data.error().message.find("Refusing folder " + foreign.string()), std::string::npos)
        << data.error().message;
    EXPECT_NE(data.error().message.find(KeyValueStore::acceptedFolderText), std::string::npos)
        << data.error().message;
    // Both calls run while the list is built, before the loop looks at either result.
    for (auto result : {store.set("theme", asBytes("mine")), store.remove("theme")}) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, Code::io);
    }
    // "/" holds entries of its own, so the listing is compared only where the test made the
    // folder.
    if (::geteuid() == 0) {
        EXPECT_EQ(namesIn(foreign), std::vector<std::string>{"theme"});
    }
}

// A link in the folder's place to a folder that others may write is refused like a foreign
// folder: the folder it names is neither read nor written.
TEST_F(KeyValueStoreTest, RefusesALinkInPlaceOfTheFolder)
{
    std::filesystem::path planted = m_root.path() / "planted";
    std::filesystem::create_directories(planted);
    // The folder belongs to the user running the test, so its mode is what makes it unacceptable.
    // The explicit chmod keeps the umask from trimming 0777.
    ASSERT_EQ(::chmod(planted.c_str(), 0777), 0);
    std::ofstream(planted / "theme") << "planted";
    // Named like a temporary of "theme", so a store that followed the link while cleaning up would
    // delete it and change the listing checked at the end.
    std::ofstream(planted / ".theme.tmp-Ab12Cd") << "planted too";
    std::filesystem::create_directories(storeFolder().parent_path());
    std::filesystem::create_directory_symlink(planted, storeFolder());

    auto data = m_store.data("theme");
    ASSERT_FALSE(data.has_value());
    EXPECT_EQ(data.error().code, Code::io);
    // The message gives the path of the link, which is the one the user configured, not that of
    // the folder behind it.
    EXPECT_NE(data.error().message.find("Refusing folder " + storeFolder().string()), std::string::npos)
        << data.error().message;
    for (auto result : {m_store.set("theme", asBytes("mine")), m_store.set("other", asBytes("mine")),
                        m_store.remove("theme")}) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, Code::io);
        EXPECT_NE(result.error().message.find("Refusing folder"), std::string::npos) << result.error().message;
    }
    EXPECT_FALSE(m_store.removeStaleTemporaries("theme").has_value());
    EXPECT_EQ(namesIn(planted), (std::vector<std::string>{".theme.tmp-Ab12Cd", "theme"}));
    // A refusal must not replace the link with a real folder either.
    EXPECT_EQ(std::filesystem::symlink_status(storeFolder()).type(), std::filesystem::file_type::symlink);
}

// A folder of the user's own that others may write may hold values another user put there: it is
// refused as a linked one would be, whatever its owner may read, and neither read, written nor
// changed until the user mends it.
TEST_F(KeyValueStoreTest, RefusesAFolderOthersMayWriteUntilItIsMended)
{
    struct Case {
        const char* name;
        mode_t mode;
    };
    // Write permission for the group or for others is enough to refuse. The sticky bit does not
    // help, since it limits deleting and renaming but not adding files. 0070 gives the owner
    // nothing, like the 0000 that is repaired elsewhere, yet is refused because its group may
    // write.
    const Case cases[] = {
        {"writable by its group", 0770},
        {"writable by anyone", 0777},
        {"writable by anyone, with the sticky bit", 01777},
        {"writable by its group, not readable by it", 0730},
        {"writable by others, not by its group", 0702},
        {"writable by its group, not readable by its owner", 0070},
    };
    // Every operation's refusal, one line each; what else failed.
    auto attempt = [this] {
        std::string said;
        // Generic because data returns another result type than the operations that carry no
        // value. A call that succeeds adds "done" and one with another code adds "not io: ", and
        // either breaks the exact comparison below.
        auto note = [&](const char* what, const auto& result) {
            if (result)
                said += std::string(what) + ": done\n";
            else
                said += std::string(what) + ": " + (result.error().code == Code::io ? "" : "not io: ")
                    + result.error().message + "\n";
        };
        note("read", m_store.data("theme"));
        note("write", m_store.set("theme", asBytes("planted over")));
        note("remove", m_store.remove("theme"));
        note("move", m_store.moveValue("theme", "other"));
        return said;
    };
    // The full text is built once and compared for equality, so every operation must give the same
    // wording.
    const std::string refusal = "Refusing folder " + storeFolder().string()
        + ": it is a folder that other users may write (" + std::string(KeyValueStore::acceptedFolderText) + ")";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set("theme", "mine");
        // The value is stored first, while the folder is still private; after this the store would
        // refuse to write it.
        ASSERT_EQ(::chmod(storeFolder().c_str(), c.mode), 0);
        // Without the capabilities that let root open any folder, as the user would.
        const std::string said = test::runAsAnyUser(attempt);
        EXPECT_EQ(said, "read: " + refusal + "\nwrite: " + refusal + "\nremove: " + refusal + "\nmove: " + refusal
                            + "\n");
        EXPECT_EQ(modeOf(storeFolder()), c.mode) << "a refused folder keeps its mode";
        // Mended before the listing, because with modes such as 0070 the owner could not list the
        // folder.
        ASSERT_EQ(::chmod(storeFolder().c_str(), 0700), 0);
        EXPECT_EQ(namesIn(storeFolder()), std::vector<std::string>{"theme"});
        EXPECT_EQ(valueOf("theme"), toBytes("mine")) << "mended, it reads again";
    }
}

// A value larger than the store takes is neither read nor stored; the one stored stays.
TEST_F(KeyValueStoreTest, AValueLargerThanTheStoreTakesIsNeitherReadNorStored)
{
    set("theme", "dark");
    // Resizing gives a file of the wanted size without writing its bytes. One byte over the
    // maximum tests the boundary, four times the maximum a size well past it.
    for (std::uintmax_t size : {std::uintmax_t(KeyValueStore::maximumValueBytes) + 1, std::uintmax_t(KeyValueStore::maximumValueBytes) * 4}) {
        std::filesystem::resize_file(storeFolder() / "theme", size);
        auto read = m_store.data("theme");
        ASSERT_FALSE(read.has_value()) << size;
        EXPECT_EQ(read.error().code, Code::tooLarge);
        EXPECT_NE(read.error().message.find("Refusing file " + (storeFolder() / "theme").string()), std::string::npos)
            << read.error().message;
    }
    // Cut back to exactly the maximum, the value is accepted, so the limit is inclusive.
    std::filesystem::resize_file(storeFolder() / "theme", KeyValueStore::maximumValueBytes);
    auto read = m_store.data("theme");
    ASSERT_TRUE(read.has_value()) << read.error().message;
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ((*read)->size(), KeyValueStore::maximumValueBytes) << "a value of the largest size reads";

    set("theme", "dark");
    // A null pointer stands for the memory-only store, which has to apply the same limit as the
    // one on disk.
    for (KeyValueStore* store : {&m_store, static_cast<KeyValueStore*>(nullptr)}) {
        KeyValueStore memory;
        KeyValueStore& target = store ? *store : memory;
        auto written = target.set("theme", Bytes(KeyValueStore::maximumValueBytes + 1, 'x'));
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().code, Code::tooLarge);
    }
    EXPECT_EQ(valueOf("theme"), toBytes("dark"));
    EXPECT_EQ(namesIn(storeFolder()), std::vector<std::string>{"theme"});
}

// A value is moved unread, replacing the one under the new key; a missing one moves nothing.
TEST_F(KeyValueStoreTest, MovesAValueToAnotherKey)
{
    // Both kinds of store run the same steps, so they must agree on missing values, replacement
    // and refused keys.
    for (bool memoryOnly : {false, true}) {
        SCOPED_TRACE(memoryOnly ? "in memory" : "on disk");
        KeyValueStore memory;
        KeyValueStore& store = memoryOnly ? memory : m_store;
        // Moving a missing value succeeds; on disk this happens before the store's folder exists.
        ASSERT_TRUE(store.moveValue("theme", "kept").has_value()) << "nothing to move";
        ASSERT_TRUE(store.set("theme", asBytes("dark")).has_value());
        ASSERT_TRUE(store.set("kept", asBytes("older")).has_value());
        ASSERT_TRUE(store.moveValue("theme", "kept").has_value());
        EXPECT_EQ(store.data("theme").value(), std::nullopt);
        EXPECT_EQ(store.data("kept").value(), toBytes("dark"));
        // The source is gone after the first move. Treating that as an empty value, or clearing
        // the target first, would lose "dark".
        ASSERT_TRUE(store.moveValue("theme", "kept").has_value());
        EXPECT_EQ(store.data("kept").value(), toBytes("dark")) << "a missing value replaces nothing";
        // The source exists here, so it is the new key that is refused; otherwise the rename could
        // lead out of the folder.
        auto refused = store.moveValue("kept", "../escape");
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().code, Code::invalidKey);
    }
    EXPECT_EQ(namesIn(storeFolder()), std::vector<std::string>{"kept"});
}

// A dotfile manager's link in the folder's place is followed to a folder of the user's that only
// the user can write; the folder keeps its mode and the link stays a link. Any other link is
// refused, and the refusal names the folder.
TEST_F(KeyValueStoreTest, FollowsALinkToAFolderOnlyTheUserCanWrite)
{
    const bool mayGiveAway = ::geteuid() == 0;
    struct Case {
        const char* name;
        // Makes what the link names, at `target`; false when this user cannot make it.
        std::function<bool(const std::filesystem::path& target)> make;
        bool followed;
        // A fragment the refusal must contain; followed cases leave it at the default and do not
        // use it.
        const char* why = "";
        // The link itself belongs to another user.
        bool foreignLink = false;
        // The link names this folder inside what `make` made, not that itself.
        const char* inside = nullptr;
    };
    // Returns a maker that holds its own copy of the mode, since the parameter is gone by the time
    // the maker runs. It uses chmod so that the umask has no say in the result.
    auto folderOfMode = [](mode_t mode) {
        return [mode](const std::filesystem::path& target) {
            std::filesystem::create_directories(target);
            return ::chmod(target.c_str(), mode) == 0;
        };
    };
    const Case cases[] = {
        {"a private folder", folderOfMode(0700), true},
        {"a folder others may read", folderOfMode(0755), true},
        {"a folder its group may write", folderOfMode(0770), false, "a folder that other users may write"},
        {"a folder anyone may write", folderOfMode(0777), false, "a folder that other users may write"},
        {"a shared folder with the sticky bit", folderOfMode(01777), false, "a folder that other users may write"},
        {"nothing", [](const std::filesystem::path&) { return true; }, false, "to nothing"},
        {"a file",
         [](const std::filesystem::path& target) {
             std::ofstream(target) << "theme";
             return true;
         },
         false, "something other than a folder"},
        {"another user's folder",
         [&](const std::filesystem::path& target) {
             // Without root's rights the first operand is false, so nothing is made and the loop
             // skips the case.
             return mayGiveAway && folderOfMode(0700)(target) && ::chown(target.c_str(), 65534, 65534) == 0;
         },
         false, "of user 65534"},
        {"a private folder, by another user's link", folderOfMode(0700), false, "link of user 65534", true},
        {"a private folder behind a second link",
         [&](const std::filesystem::path& target) {
             const auto real = target.parent_path() / "behind a second link";
             // The target becomes a link itself, so the path runs from the store's folder to the
             // target to the real folder. The comma supplies true because creating the link
             // returns nothing.
             return folderOfMode(0700)(real) && (std::filesystem::create_directory_symlink(real, target), true);
         },
         false, "through another link"},
        {"a private folder inside a folder anyone may write",
         [&](const std::filesystem::path& target) {
             // The inner folder is private, but whoever may write the outer one could rename it
             // away and put another in its place.
             return folderOfMode(0777)(target) && folderOfMode(0700)(target / "inner");
         },
         false, "through a folder that other users may change", false, "inner"},
        {"a private folder inside another user's folder",
         [&](const std::filesystem::path& target) {
             return mayGiveAway && folderOfMode(0755)(target) && folderOfMode(0700)(target / "inner")
                 && ::chown(target.c_str(), 65534, 65534) == 0;
         },
         false, "through a folder that other users may change", false, "inner"},
    };
    std::filesystem::create_directories(storeFolder().parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a target of its own, so nothing left by one round can pass for the work of
        // another.
        const auto target = m_root.path() / "dotfiles" / c.name;
        std::filesystem::create_directories(target.parent_path());
        if (!c.make(target) || (c.foreignLink && !mayGiveAway)) {
            // A case may be skipped only for lack of root's rights; as root, a maker that fails is
            // a failure of the test.
            ASSERT_FALSE(mayGiveAway) << "only root may give files away";
            continue;
        }
        // This removes the link of the round before and not the folder it names. In the first
        // round there is nothing to remove, which is no error.
        std::filesystem::remove(storeFolder());
        std::filesystem::create_directory_symlink(c.inside ? target / c.inside : target, storeFolder());
        if (c.foreignLink) {
            // lchown changes the link itself, where chown would follow it and give away the folder
            // instead.
            ASSERT_EQ(::lchown(storeFolder().c_str(), 65534, 65534), 0);
        }
        // The value -1 records that the target did not exist, so it can be checked later that the
        // store did not create it.
        const int modeBefore = std::filesystem::exists(target) ? modeOf(target) : -1;

        auto written = m_store.set("theme", asBytes("dark"));
        auto read = m_store.data("theme");
        if (c.followed) {
            ASSERT_TRUE(written.has_value()) << written.error().message;
            ASSERT_TRUE(read.has_value()) << read.error().message;
            EXPECT_EQ(*read, toBytes("dark"));
            EXPECT_EQ(namesIn(target), std::vector<std::string>{"theme"});
            EXPECT_EQ(modeOf(target / "theme"), 0600);
            ASSERT_TRUE(m_store.remove("theme").has_value());
            EXPECT_TRUE(namesIn(target).empty());
        } else {
            ASSERT_FALSE(written.has_value());
            ASSERT_FALSE(read.has_value());
            for (const auto& error : {written.error(), read.error()}) {
                EXPECT_EQ(error.code, Code::io);
                EXPECT_NE(error.message.find("Refusing folder " + storeFolder().string()), std::string::npos)
                    << error.message;
                EXPECT_NE(error.message.find(c.why), std::string::npos) << error.message;
                EXPECT_TRUE(error.message.ends_with("(" + std::string(KeyValueStore::acceptedFolderText) + ")"))
                    << "a refusal says what is accepted: " << error.message;
            }
            // With an inner folder, that is where a write through the link would land, so that is
            // the one to look into.
            const auto named = c.inside ? target / c.inside : target;
            if (std::filesystem::is_directory(named)) {
                EXPECT_TRUE(namesIn(named).empty()) << "nothing written through the link";
            } else {
                EXPECT_EQ(std::filesystem::exists(target), modeBefore != -1) << "nothing made through the link";
            }
        }
        EXPECT_EQ(std::filesystem::symlink_status(storeFolder()).type(), std::filesystem::file_type::symlink);
        if (modeBefore != -1) {
            // A followed folder of mode 0755 stays at 0755, unlike a real folder in the store's
            // place, which is tightened to 0700.
            EXPECT_EQ(modeOf(target), modeBefore) << "the folder keeps its mode";
        }
    }
}

// Whoever can write the settings folder's parent can swap the folder for a link to one of the
// user's files between the store's check of the new folder and the change of its mode (here a
// umask that leaves the new folder without write permission makes that change needed). The
// file keeps its mode; the store refuses the link.
TEST_F(KeyValueStoreTest, AFolderSwappedForALinkBeforeItsModeIsSetLeavesTheLinkedFileAlone)
{
    std::filesystem::path file = m_root.path() / "notes.txt";
    std::ofstream(file) << "mine";
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    std::filesystem::create_directories(storeFolder().parent_path());
    {
        // A new folder asked for with 0700 comes out as 0500 under this umask, because 0277 takes
        // away the owner's write bit. The parent had to be made before this.
        test::ScopedUmask umask(0277);
        test::BeforeNextModeChange swap([&] { test::swapForLink(storeFolder(), file); });
        auto result = m_store.set("theme", asBytes("dark"));
        // Without this check the test could pass though the store had changed no mode and the swap
        // had not happened.
        ASSERT_TRUE(swap.ran());
        ASSERT_FALSE(result.has_value());
        EXPECT_NE(result.error().message.find("Refusing folder " + storeFolder().string()), std::string::npos)
            << result.error().message;
    }
    EXPECT_EQ(std::filesystem::symlink_status(storeFolder()).type(), std::filesystem::file_type::symlink);
    // A mode change by path would have followed the link and altered this file.
    EXPECT_EQ(modeOf(file), 0644);
    // The folder that was checked is the one that was made private.
    EXPECT_EQ(modeOf(m_root.path() / "config" / "sorvanite.moved"), 0700);
}

TEST(KeyValueStore, MemoryOnlyStoreKeepsValuesOffTheDisk)
{
    // A store built without a folder lives in memory; its keys are checked as on disk, though no
    // path is made from them.
    KeyValueStore store;
    EXPECT_TRUE(store.isMemoryOnly());
    EXPECT_EQ(store.data("theme").value(), std::nullopt);
    ASSERT_TRUE(store.set("theme", asBytes("dark")).has_value());
    EXPECT_EQ(store.data("theme").value(), toBytes("dark"));
    EXPECT_EQ(store.removeStaleTemporaries("theme").value(), 0u);
    ASSERT_TRUE(store.remove("theme").has_value());
    EXPECT_EQ(store.data("theme").value(), std::nullopt);
    EXPECT_FALSE(store.set("../escape", asBytes("x")).has_value());
}

TEST(KeyValueStore, StandardFolderFollowsXdgConfigHomeThenHomeThenThePasswordDatabase)
{
    // Never a shared fixed folder: without a usable variable, the user's own home from the
    // password database.
    const struct passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    const std::filesystem::path databaseFolder = std::filesystem::path(entry->pw_dir) / ".config" / "sorvanite";
    // A relative path counts as unusable: it is passed over for the next source rather than
    // resolved against the current directory. XDG_CONFIG_HOME is used as the base itself, while a
    // home gets ".config" added.
    struct {
        std::optional<std::string> configHome;
        std::optional<std::string> home;
        std::filesystem::path folder;
    } const cases[] = {
        {"/xdg/config", "/home/user", "/xdg/config/sorvanite"},
        {std::nullopt, "/home/user", "/home/user/.config/sorvanite"},
        {"", "/home/user", "/home/user/.config/sorvanite"},
        {"relative/config", "/home/user", "/home/user/.config/sorvanite"},
        {std::nullopt, std::nullopt, databaseFolder},
        {std::nullopt, "relative", databaseFolder},
        {"", "", databaseFolder},
    };
    for (const auto& c : cases) {
        // Both variables are set anew in each round, so the folder must be worked out on every
        // call; a result kept from the first case would fail the second.
        test::ScopedEnvironmentVariable configHome("XDG_CONFIG_HOME", c.configHome);
        test::ScopedEnvironmentVariable home("HOME", c.home);
        EXPECT_EQ(KeyValueStore::standardFolder(), c.folder);
        EXPECT_EQ(KeyValueStore::standard()->folder(), c.folder);
    }
}

} // namespace
} // namespace sorvanite
