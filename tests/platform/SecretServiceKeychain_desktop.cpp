// The libsecret Keychain against a real Secret Service (gnome-keyring on a private bus).
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/Uuid.h"
#include "platform/linux/SecretServiceKeychain.h"

namespace quillon::platform::linux_impl {
namespace {

struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
struct VariantUnref {
    void operator()(GVariant* p) const {
        if (p) g_variant_unref(p);
    }
};
struct ErrorFree {
    void operator()(GError* p) const {
        if (p) g_error_free(p);
    }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

class SecretServiceKeychainDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus (run under scripts/test)";
        GError* raw = nullptr;
        service_.reset(secret_service_get_sync(
            static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS), nullptr,
            &raw));
        ErrorPtr error(raw);
        if (!service_) GTEST_SKIP() << "no Secret Service: " << (error ? error->message : "?");
        // Each run uses services of its own, so runs never see each other's items.
        prefix_ = "quillon-test-" + Uuid::random().text() + "-";
    }
    void TearDown() override {
        if (!service_) return;
        for (const char* name : {"key", "replace", "locked"}) keychain_.remove(prefix_ + name, "acct");
    }

    SecretCollection* defaultCollection() {
        GError* raw = nullptr;
        collection_.reset(secret_collection_for_alias_sync(service_.get(), SECRET_COLLECTION_DEFAULT,
                                                           SECRET_COLLECTION_NONE, nullptr, &raw));
        ErrorPtr error(raw);
        return collection_.get();
    }

    // gnome-keyring unlocks without a prompt through its own interface, given the password
    // the test harness unlocked the keyring with.
    bool unlockWithPassword(SecretCollection* collection, const std::string& password) {
        GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service_.get()));
        GError* raw = nullptr;
        VariantPtr opened(g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
            g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"), G_DBUS_CALL_FLAGS_NONE,
            5000, nullptr, &raw));
        ErrorPtr openError(raw);
        if (!opened) return false;
        const gchar* session = nullptr;
        GVariant* output = nullptr;
        g_variant_get(opened.get(), "(v&o)", &output, &session);
        VariantPtr outputOwner(output);
        GVariant* secret = g_variant_new(
            "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
        raw = nullptr;
        VariantPtr unlocked(g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
            g_variant_new("(o@(oayays))", g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)), secret), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw));
        ErrorPtr unlockError(raw);
        if (unlockError) ADD_FAILURE() << unlockError->message;
        return static_cast<bool>(unlocked);
    }

    std::unique_ptr<SecretService, GObjectUnref> service_;
    std::unique_ptr<SecretCollection, GObjectUnref> collection_;
    SecretServiceKeychain keychain_{std::chrono::seconds(10)};
    std::string prefix_;
};

TEST_F(SecretServiceKeychainDesktop, StoresReadsReplacesAndRemovesBinaryKey) {
    std::string key(32, '\0');
    for (int i = 0; i < 32; ++i) key[static_cast<std::size_t>(i)] = static_cast<char>(i * 37 + 1);
    key[5] = '\0';
    key[31] = '\xff';
    const std::string service = prefix_ + "key";

    EXPECT_EQ(keychain_.read(service, "acct").status, Keychain::ReadStatus::notFound);
    ASSERT_TRUE(keychain_.store(service, "acct", key));
    const auto found = keychain_.read(service, "acct");
    ASSERT_EQ(found.status, Keychain::ReadStatus::found);
    EXPECT_EQ(found.data, key);
    EXPECT_EQ(found.data.size(), 32u);
    // Service and account both select the item.
    EXPECT_EQ(keychain_.read(service, "other").status, Keychain::ReadStatus::notFound);
    EXPECT_EQ(keychain_.read(prefix_ + "replace", "acct").status, Keychain::ReadStatus::notFound);

    ASSERT_TRUE(keychain_.store(service, "acct", "second"));
    EXPECT_EQ(keychain_.read(service, "acct").data, "second");

    EXPECT_TRUE(keychain_.remove(service, "acct"));
    EXPECT_EQ(keychain_.read(service, "acct").status, Keychain::ReadStatus::notFound);
    EXPECT_FALSE(keychain_.remove(service, "acct"));
}

TEST_F(SecretServiceKeychainDesktop, LockedKeyringReadsAsCannotRead) {
    const char* password = std::getenv("QUILLON_TEST_KEYRING_PASSWORD");
    if (!password) GTEST_SKIP() << "QUILLON_TEST_KEYRING_PASSWORD not set: cannot unlock the keyring again";
    const std::string service = prefix_ + "locked";
    ASSERT_TRUE(keychain_.store(service, "acct", "secret"));
    SecretCollection* collection = defaultCollection();
    ASSERT_NE(collection, nullptr);

    GList* objects = g_list_append(nullptr, collection);
    GError* raw = nullptr;
    const gint locked = secret_service_lock_sync(service_.get(), objects, nullptr, nullptr, &raw);
    g_list_free(objects);
    ErrorPtr lockError(raw);
    ASSERT_GE(locked, 1) << (lockError ? lockError->message : "");

    SecretServiceKeychain fresh(std::chrono::seconds(5));
    EXPECT_EQ(fresh.read(service, "acct").status, Keychain::ReadStatus::cannotRead);
    EXPECT_EQ(fresh.read(prefix_ + "never-stored", "acct").status, Keychain::ReadStatus::cannotRead)
        << "a locked default keyring may hide any item";
    EXPECT_FALSE(fresh.store(service, "acct", "replacement"));

    ASSERT_TRUE(unlockWithPassword(collection, password));
    const auto after = fresh.read(service, "acct");
    EXPECT_EQ(after.status, Keychain::ReadStatus::found);
    EXPECT_EQ(after.data, "secret");
}

}  // namespace
}  // namespace quillon::platform::linux_impl
