/*
 * Checks how bookmark lists become sealed Base64 text and come back, and how the single 32-byte
 * key behind them is made, found, refused and wiped. Most tests pair the store with an in-memory
 * secret store, whose item map and add counter show what happened to the key; the last two go
 * through libsecret. Saving reports a missing key as an error, while loading turns failures into
 * an empty list, so tests that need the cause open the blob directly with the raw key.
 */
#include "base/Base64.h"
#include "crypto/AesGcm.h"
#include "support/Subprocess.h"
#include "support/TemporaryDirectory.h"
#include "vault/EncryptedBookmarkStore.h"
#include "vault/LibsecretSecretStore.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace sorvanite {
namespace {

// A secret store in memory that counts what is asked of it. It may be called from several threads.
class MemorySecretStore final : public SecretStore {
public:
    // Keyed by name(), so tests can plant an item or take the raw key out. Tests touch it without
    // the lock, which holds only while no other thread is using the store.
    std::map<std::string, Bytes> items;
    bool refuseAdds = false;
    // Counts attempts, refused ones included, so a value of 1 also shows that nobody tried a
    // second add.
    int adds = 0;

    // The next `count` lookups wait for one another before they look, so that racing first uses
    // all find the store as it was.
    void holdLookupsUntilAllArrive(int count)
    {
        // The latch has to exist before the counter turns positive, because a positive counter is
        // what sends a lookup to the latch.
        m_lookupMeeting = std::make_unique<std::latch>(count);
        m_lookupsToHold = count;
    }

    std::expected<std::optional<SecureBytes>, std::string> lookup(std::string_view service,
                                                                 std::string_view account) override
    {
        // fetch_sub returns the value from before the subtraction: with a count of 2, the first
        // two lookups get 2 and 1 and wait, the third gets 0 and passes. The wait comes before
        // m_lock is taken; a lookup waiting with the lock held would be safe only if no later
        // arrival needed that lock first.
        if (m_lookupsToHold.fetch_sub(1) > 0)
            m_lookupMeeting->arrive_and_wait();
        std::lock_guard lock(m_lock);
        auto item = items.find(name(service, account));
        // A missing item is a successful lookup with no value, not an error.
        if (item == items.end())
            return std::optional<SecureBytes>{};
        return std::optional<SecureBytes>(SecureBytes(ByteView(item->second)));
    }
    std::expected<void, std::string> add(std::string_view service, std::string_view account, ByteView secret,
                                         std::string_view) override
    {
        std::lock_guard lock(m_lock);
        ++adds;
        // An existing item is never overwritten, so whoever adds second is refused and the first
        // key survives.
        if (refuseAdds || items.contains(name(service, account)))
            return std::unexpected(std::string("refused"));
        items[name(service, account)] = Bytes(secret.begin(), secret.end());
        return {};
    }
    std::expected<void, std::string> remove(std::string_view service, std::string_view account) override
    {
        std::lock_guard lock(m_lock);
        items.erase(name(service, account));
        return {};
    }

    static std::string name(std::string_view service, std::string_view account)
    {
        return std::string(service) + "/" + std::string(account);
    }

private:
    std::mutex m_lock;
    std::unique_ptr<std::latch> m_lookupMeeting;
    std::atomic<int> m_lookupsToHold = 0;
};

// Each call draws new random ids, so two calls never give equal lists; a test that compares
// contents must keep the list it saved. The second entry covers non-ASCII text and an address that
// is no URL.
std::vector<EncryptedBookmark> sampleBookmarks()
{
    using namespace std::chrono;
    // 09:30:00 on the day; the first bookmark adds 12700 ms, giving 09:30:12.7.
    auto base = sys_days{year{2026} / 12 / 14} + hours{9} + minutes{30};
    return {
        EncryptedBookmark(Uuid::random(), "Docs", "https://docs.example/a?b=c#d", base + milliseconds(12700)),
        EncryptedBookmark(Uuid::random(), "\u00C9t\u00E9 \U0001F33B", "not even a url", base),
    };
}

class EncryptedBookmarkStoreTest : public testing::Test {
protected:
    // Declared before the store, since members are initialized in order and the store takes this
    // pointer.
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    EncryptedBookmarkStore store{secrets};
};

TEST_F(EncryptedBookmarkStoreTest, SaveThenLoadGivesAnEqualList)
{
    auto bookmarks = sampleBookmarks();
    // The 0.7 seconds are already gone in the constructed bookmark. Without that, a list read back
    // from whole-second text would not equal the one saved.
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(bookmarks[0].createdAt()), bookmarks[0].createdAt());
    EXPECT_EQ(Iso8601::format(bookmarks[0].createdAt()), "2026-12-14T09:30:12Z");

    auto blob = store.saveBookmarks(bookmarks);
    ASSERT_TRUE(blob) << blob.error().description();
    EXPECT_EQ(secrets->adds, 1);
    EXPECT_EQ(store.loadBookmarks(*blob), bookmarks);
    // Loading tolerates a trailing line break; openBookmarks, checked below, rejects the same text
    // as invalid Base64.
    EXPECT_EQ(store.loadBookmarks(*blob + "\n"), bookmarks);

    // A second store over the same secrets finds the key without making one.
    EncryptedBookmarkStore other(secrets);
    EXPECT_EQ(other.loadBookmarks(*blob), bookmarks);
    EXPECT_EQ(secrets->adds, 1);

    auto key = secrets->items.begin()->second;
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(*EncryptedBookmarkStore::openBookmarks(*blob, key), bookmarks);
    auto withBreak = EncryptedBookmarkStore::openBookmarks(*blob + "\n", key);
    ASSERT_FALSE(withBreak);
    EXPECT_EQ(withBreak.error().vaultError()->kind(), HxVaultError::Case::invalidBase64);
}

TEST_F(EncryptedBookmarkStoreTest, EmptyListsNeedNoKey)
{
    EXPECT_EQ(*store.saveBookmarks({}), "");
    EXPECT_TRUE(secrets->items.empty());
    EXPECT_TRUE(store.loadBookmarks("").empty());
    EXPECT_TRUE(store.loadBookmarks("   \n").empty());
    // Text that is not blank still gives an empty list and leaves the secret store without a key.
    EXPECT_TRUE(store.loadBookmarks("AAAA").empty());
    EXPECT_TRUE(secrets->items.empty()) << "loading never creates a key";
}

TEST_F(EncryptedBookmarkStoreTest, WipedKeyMakesOldBlobsUnreadable)
{
    auto blob = *store.saveBookmarks(sampleBookmarks());
    store.wipeKey();
    EXPECT_TRUE(secrets->items.empty());
    EXPECT_TRUE(store.loadBookmarks(blob).empty());
    EXPECT_TRUE(secrets->items.empty());
    auto fresh = store.saveBookmarks(sampleBookmarks());
    ASSERT_TRUE(fresh);
    // The counter runs on across the wipe: one add for the first save, one for the save after it.
    EXPECT_EQ(secrets->adds, 2);
    EXPECT_EQ(store.loadBookmarks(*fresh).size(), 2u);
}

TEST_F(EncryptedBookmarkStoreTest, KeyOfTheWrongLengthIsNotUsed)
{
    // Plants a 16-byte item under the store's own name, where a key has 32 bytes.
    secrets->items[MemorySecretStore::name(EncryptedBookmarkStore::keyService, EncryptedBookmarkStore::keyAccount)] =
        Bytes(16, 9);
    EXPECT_TRUE(store.loadBookmarks("AAAA").empty());
    auto blob = store.saveBookmarks(sampleBookmarks());
    ASSERT_FALSE(blob) << "the odd item stays, so no new key can be added";
    EXPECT_EQ(blob.error().description(), "Authentication failed: Unable to initialize bookmark encryption key.");
}

TEST_F(EncryptedBookmarkStoreTest, NoKeyMeansNoSave)
{
    secrets->refuseAdds = true;
    auto blob = store.saveBookmarks(sampleBookmarks());
    ASSERT_FALSE(blob);
    EXPECT_EQ(blob.error().description(), "Authentication failed: Unable to initialize bookmark encryption key.");
}

TEST_F(EncryptedBookmarkStoreTest, DamagedBlobsFail)
{
    auto blob = *store.saveBookmarks(sampleBookmarks());
    auto key = secrets->items.begin()->second;
    auto sealed = *Base64::decode(blob);
    // One changed bit is enough, as GCM authenticates the whole ciphertext.
    sealed[20] ^= 1;
    auto flipped = EncryptedBookmarkStore::openBookmarks(Base64::encode(sealed), key);
    ASSERT_FALSE(flipped);
    EXPECT_TRUE(flipped.error().cryptoError());
    // The same damage through the store gives no error, only an empty list.
    EXPECT_TRUE(store.loadBookmarks(Base64::encode(sealed)).empty());

    // A blob of the right key but the wrong shape inside.
    auto notBookmarks = EncryptedBookmarkStore::sealBookmarks({}, key);
    ASSERT_TRUE(notBookmarks);
    EXPECT_TRUE(EncryptedBookmarkStore::openBookmarks(*notBookmarks, key)->empty());
    EXPECT_EQ(EncryptedBookmarkStore::aad.size(), 31u);
}

// Every blob is sealed with this label as its associated data; a blob made under any other label
// does not open, so the label can never change.
TEST_F(EncryptedBookmarkStoreTest, BlobsAreBoundToTheirFormatLabel)
{
    EXPECT_EQ(EncryptedBookmarkStore::aad, "Sorvanite-EncryptedBookmarks-v1");
    auto blob = store.saveBookmarks(sampleBookmarks());
    ASSERT_TRUE(blob);
    auto key = secrets->items.begin()->second;
    auto sealed = *Base64::decode(*blob);
    // Opens the blob with the label spelled out rather than the store's constant, so changing that
    // constant cannot go unnoticed.
    auto opened = AesGcm::open(key, sealed, asBytes("Sorvanite-EncryptedBookmarks-v1"));
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(asText(opened->view()).substr(0, 8), "[{\"id\":\"");
    EXPECT_FALSE(AesGcm::open(key, sealed, asBytes("Sorvanite-EncryptedBookmarks-v2")));

    // Key and plaintext stay the same and only the label differs, so the refusal below comes from
    // the label.
    auto relabelled = AesGcm::seal(key, opened->view(), asBytes("Sorvanite-EncryptedBookmarks-v2"));
    ASSERT_TRUE(relabelled);
    EXPECT_FALSE(EncryptedBookmarkStore::openBookmarks(Base64::encode(*relabelled), key));
}

// Two first saves of one store at the same moment both find no key; one key is made all the
// same, and both blobs open with it.
TEST_F(EncryptedBookmarkStoreTest, TwoRacingFirstSavesMakeOneKey)
{
    // Must be set before the threads start. Neither lookup returns until both have arrived, so the
    // test would hang if the store let only one first save look up the key at a time.
    secrets->holdLookupsUntilAllArrive(2);
    // Each thread writes only its own element, and both are read after the joins.
    VaultResult<std::string> blobs[2];
    std::thread first([&] { blobs[0] = store.saveBookmarks(sampleBookmarks()); });
    std::thread second([&] { blobs[1] = store.saveBookmarks(sampleBookmarks()); });
    first.join();
    second.join();

    EXPECT_EQ(secrets->adds, 1);
    ASSERT_EQ(secrets->items.size(), 1u);
    auto key = secrets->items.begin()->second;
    for (const auto& blob : blobs) {
        ASSERT_TRUE(blob) << blob.error().description();
        auto opened = EncryptedBookmarkStore::openBookmarks(*blob, key);
        ASSERT_TRUE(opened) << opened.error().description();
        // Only the size is compared, because each thread saved its own list with its own random
        // ids.
        EXPECT_EQ(opened->size(), 2u);
    }
}

// Without a secret service nothing can be stored, and nothing falls back to the disk.
TEST(LibsecretSecretStore, WithoutASecretServiceSavingFails)
{
    if (std::getenv("SORVANITE_SECRET_SERVICE_RUNNING"))
        GTEST_SKIP() << "a secret service is running in this session";
    // Copied into a string before the variable is changed, since setenv may invalidate the pointer
    // getenv returned.
    std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/sorvanite-test-bus", 1);
    EncryptedBookmarkStore store(std::make_shared<LibsecretSecretStore>());
    auto blob = store.saveBookmarks(sampleBookmarks());
    // The environment is restored before the assertions, because a failing ASSERT leaves the test
    // at once and later tests would inherit the dead address.
    if (address.empty())
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ASSERT_FALSE(blob);
    EXPECT_EQ(blob.error().description(), "Authentication failed: Unable to initialize bookmark encryption key.");
}

// Against a real secret service: a private D-Bus session with GNOME Keyring, started by the test.
TEST(LibsecretSecretStore, KeyLivesInARealSecretService)
{
    // The test runs twice: without the variable it starts this same binary inside a private
    // session and judges the output; with it, that inner run does the real checks below.
    if (!std::getenv("SORVANITE_SECRET_SERVICE_RUNNING")) {
        const char* self = "/proc/self/exe";
        char path[4096];
        // Resolved here because inside the shell the link would name the shell. readlink adds no
        // terminating zero, hence the spare byte and the write after it.
        ssize_t length = ::readlink(self, path, sizeof path - 1);
        ASSERT_GT(length, 0);
        path[length] = 0;
        // The export selects the inner branch, eval takes over the variables the daemon prints,
        // and exec replaces the shell so that its exit code is the test's.
        std::string command = "export SORVANITE_SECRET_SERVICE_RUNNING=1; "
                              "eval \"$(printf 'sorvanite-test\\n' | gnome-keyring-daemon --unlock --components=secrets)\"; "
                              "exec '" + std::string(path) + "' --gtest_filter=LibsecretSecretStore.KeyLivesInARealSecretService";
        // The keyring lives in a home of the test's own.
        test::TemporaryDirectory home;
        auto result = test::runProcess({"dbus-run-session", "--", "sh", "-c", command},
                                       {{"HOME", home.path().string()}, {"XDG_DATA_HOME", ""}, {"XDG_RUNTIME_DIR", ""}});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        // Exit code 0 is not enough: a run whose filter matches no test, or whose test is skipped,
        // also ends with 0.
        EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
        return;
    }

    auto secrets = std::make_shared<LibsecretSecretStore>();
    (void)secrets->remove(EncryptedBookmarkStore::keyService, EncryptedBookmarkStore::keyAccount);
    EncryptedBookmarkStore store(secrets);
    auto blob = store.saveBookmarks(sampleBookmarks());
    ASSERT_TRUE(blob) << blob.error().description();

    auto stored = secrets->lookup(EncryptedBookmarkStore::keyService, EncryptedBookmarkStore::keyAccount);
    ASSERT_TRUE(stored) << stored.error();
    ASSERT_TRUE(stored->has_value());
    EXPECT_EQ((*stored)->size(), 32u);
    // The real service has to refuse a second add too, as the in-memory store does; otherwise a
    // key in use could be replaced.
    EXPECT_FALSE(secrets->add(EncryptedBookmarkStore::keyService, EncryptedBookmarkStore::keyAccount, Bytes(32, 1), "x"));

    EncryptedBookmarkStore other(secrets);
    auto loaded = other.loadBookmarks(*blob);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].title, "Docs");

    store.wipeKey();
    stored = secrets->lookup(EncryptedBookmarkStore::keyService, EncryptedBookmarkStore::keyAccount);
    // The lookup itself must succeed and find nothing, which tells a removed key from an
    // unreachable service.
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->has_value());
}

} // namespace
} // namespace sorvanite
