#pragma once
// Locks and unlocks the default collection of the test session's gnome-keyring, for desktop
// tests that need a keyring that cannot give its items for a while. Header-only: only the
// desktop test programs, which link libsecret, include it.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "support/HangLimit.h"

namespace quillon::test {

class KeyringControl {
public:
    // Connects to the Secret Service; connected() is false when there is none.
    KeyringControl() {
        GError* raw = nullptr;
        service_.reset(secret_service_get_sync(
            static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS), nullptr,
            &raw));
        ErrorPtr error(raw);
        if (error) error_ = error->message;
    }
    bool connected() const { return static_cast<bool>(service_); }
    const std::string& error() const { return error_; }

    // Locks the default collection; true when it was locked.
    bool lockDefault() {
        SecretCollection* collection = defaultCollection();
        if (!collection) return false;
        GList* objects = g_list_append(nullptr, collection);
        GError* raw = nullptr;
        const gint locked = secret_service_lock_sync(service_.get(), objects, nullptr, nullptr, &raw);
        g_list_free(objects);
        ErrorPtr error(raw);
        if (error) ADD_FAILURE() << error->message;
        return locked >= 1;
    }

    // gnome-keyring unlocks without a prompt through its own interface, given the password
    // the test harness unlocked the keyring with.
    bool unlockDefault(const std::string& password) {
        SecretCollection* collection = defaultCollection();
        if (!collection) return false;
        GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service_.get()));
        GError* raw = nullptr;
        VariantPtr opened(g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
            g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"), G_DBUS_CALL_FLAGS_NONE,
            kHangLimitMs, nullptr, &raw));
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
            G_DBUS_CALL_FLAGS_NONE, kHangLimitMs, nullptr, &raw));
        ErrorPtr unlockError(raw);
        if (unlockError) ADD_FAILURE() << unlockError->message;
        return static_cast<bool>(unlocked);
    }

private:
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

    SecretCollection* defaultCollection() {
        GError* raw = nullptr;
        collection_.reset(secret_collection_for_alias_sync(service_.get(), SECRET_COLLECTION_DEFAULT,
                                                           SECRET_COLLECTION_NONE, nullptr, &raw));
        ErrorPtr error(raw);
        return collection_.get();
    }

    std::unique_ptr<SecretService, GObjectUnref> service_;
    std::unique_ptr<SecretCollection, GObjectUnref> collection_;
    std::string error_;
};

}  // namespace quillon::test
