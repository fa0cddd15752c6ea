#include "base/KeyValueStore.h"

#include "FileInspection.h"
#include "ScopedEnvironmentVariable.h"
#include "ScopedUmask.h"
#include "support/TemporaryDirectory.h"

#include <fstream>
#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using test::modeOf;
using test::namesIn;
using Code = KeyValueStoreError::Code;

class KeyValueStoreTest : public testing::Test {
protected:
    std::filesystem::path storeFolder() const { return m_root.path() / "config" / "sorvanite"; }

    std::optional<Bytes> valueOf(std::string_view key) const
    {
        auto value = m_store.data(key);
        EXPECT_TRUE(value.has_value()) << value.error().message;
        return value ? *value : std::nullopt;
    }

    void set(std::string_view key, std::string_view value)
    {
        auto result = m_store.set(key, asBytes(value));
        ASSERT_TRUE(result.has_value()) << result.error().message;
    }

    test::TemporaryDirectory m_root;
    KeyValueStore m_store{storeFolder()};
};

TEST_F(KeyValueStoreTest, StoresAndReadsBackValues)
{
    const std::string values[] = {"", "dark", std::string("\0\x01\xff\xfe binary\r\n", 13), std::string(100000, 'x')};
    for (const auto& value : values) {
        set("com.sorvanite.settings.v2", value);
        EXPECT_EQ(valueOf("com.sorvanite.settings.v2"), toBytes(value));
    }
    set("other", "kept");
    EXPECT_EQ(valueOf("other"), toBytes("kept"));
    EXPECT_EQ(valueOf("com.sorvanite.settings.v2"), toBytes(values[3]));
}

TEST_F(KeyValueStoreTest, MissingKeyHasNoValue)
{
    EXPECT_EQ(valueOf("never.set"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(storeFolder())) << "reading must not create the folder";
    set("a", "1");
    EXPECT_EQ(valueOf("b"), std::nullopt);
}

TEST_F(KeyValueStoreTest, FolderIs0700AndFilesAre0600WhateverTheUmask)
{
    test::ScopedUmask umask(0);
    set("theme", "dark");
    EXPECT_EQ(modeOf(storeFolder()), 0700);
    EXPECT_EQ(modeOf(storeFolder() / "theme"), 0600);
    set("theme", "light");
    EXPECT_EQ(modeOf(storeFolder() / "theme"), 0600);
}

TEST_F(KeyValueStoreTest, AnExistingLooseFolderIsTightenedOnFirstWrite)
{
    std::filesystem::create_directories(storeFolder());
    ASSERT_EQ(::chmod(storeFolder().c_str(), 0755), 0);
    set("theme", "dark");
    EXPECT_EQ(modeOf(storeFolder()), 0700);
}

TEST_F(KeyValueStoreTest, ReplacingLeavesNoTemporaryFiles)
{
    for (int round = 0; round < 10; ++round)
        set("counter", std::to_string(round));
    set("other", "x");
    EXPECT_EQ(namesIn(storeFolder()), (std::vector<std::string>{"counter", "other"}));
    EXPECT_EQ(valueOf("counter"), toBytes("9"));
}

TEST_F(KeyValueStoreTest, RemoveDeletesAndAcceptsMissingKeys)
{
    EXPECT_TRUE(m_store.remove("never.set").has_value()) << "before the folder exists";
    set("theme", "dark");
    EXPECT_TRUE(m_store.remove("theme").has_value());
    EXPECT_EQ(valueOf("theme"), std::nullopt);
    EXPECT_TRUE(m_store.remove("theme").has_value());
    EXPECT_TRUE(namesIn(storeFolder()).empty());
}

TEST_F(KeyValueStoreTest, KeysAreLimitedToOneSafeFileName)
{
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
        auto shown = testing::PrintToString(key);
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
    EXPECT_FALSE(std::filesystem::exists(storeFolder())) << "a refused key touched the disk";

    for (const char* key : {"com.sorvanite.settings.v2", "A-Z_0.9", "a", "0", "-", "_", "a..b", "trailing."}) {
        EXPECT_TRUE(KeyValueStore::isValidKey(key)) << key;
        set(key, key);
        EXPECT_EQ(valueOf(key), toBytes(key)) << key;
    }
}

TEST_F(KeyValueStoreTest, ReadRefusesASymbolicLinkInPlaceOfAValue)
{
    set("theme", "dark");
    std::ofstream(m_root.path() / "planted") << "planted";
    std::filesystem::remove(storeFolder() / "theme");
    std::filesystem::create_symlink(m_root.path() / "planted", storeFolder() / "theme");

    auto data = m_store.data("theme");
    ASSERT_FALSE(data.has_value());
    EXPECT_EQ(data.error().code, Code::io);

    // Writing replaces the link itself and leaves its target alone.
    set("theme", "light");
    EXPECT_EQ(valueOf("theme"), toBytes("light"));
    std::ifstream planted(m_root.path() / "planted");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(planted), {}), "planted");
}

TEST_F(KeyValueStoreTest, FailedWriteReportsAnIoErrorAndKeepsTheOldValue)
{
    if (!test::permissionsAreEnforced())
        GTEST_SKIP() << "running as root: permissions are not enforced";
    set("theme", "dark");
    // The store would restore the permissions of its own folder, so the way to it is closed instead.
    auto parent = storeFolder().parent_path();
    ASSERT_EQ(::chmod(parent.c_str(), 0), 0);
    auto result = m_store.set("theme", asBytes("light"));
    ::chmod(parent.c_str(), 0700);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, Code::io);
    EXPECT_FALSE(result.error().message.empty());
    EXPECT_EQ(valueOf("theme"), toBytes("dark"));
    EXPECT_EQ(namesIn(storeFolder()), std::vector<std::string>{"theme"});
}

TEST(KeyValueStore, StandardFolderFollowsXdgConfigHomeThenHome)
{
    struct {
        std::optional<std::string> configHome;
        std::optional<std::string> home;
        std::filesystem::path folder;
    } const cases[] = {
        {"/xdg/config", "/home/user", "/xdg/config/sorvanite"},
        {std::nullopt, "/home/user", "/home/user/.config/sorvanite"},
        {"", "/home/user", "/home/user/.config/sorvanite"},
        {"relative/config", "/home/user", "/home/user/.config/sorvanite"},
        {std::nullopt, std::nullopt, "/tmp/sorvanite-config"},
        {std::nullopt, "relative", "/tmp/sorvanite-config"},
    };
    for (const auto& c : cases) {
        test::ScopedEnvironmentVariable configHome("XDG_CONFIG_HOME", c.configHome);
        test::ScopedEnvironmentVariable home("HOME", c.home);
        EXPECT_EQ(KeyValueStore::standardFolder(), c.folder);
    }
}

} // namespace
} // namespace sorvanite
