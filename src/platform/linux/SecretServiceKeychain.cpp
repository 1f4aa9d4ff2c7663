/*
 * Reads, stores and removes secrets through libsecret's blocking calls. Each operation creates one
 * Deadline and passes its cancellable to every blocking call it makes, so the timeout bounds the
 * operation as a whole. The three build the schema and attributes with the same helpers, which is
 * what lets read and remove find what store wrote. Results keep a missing item apart from an
 * unreadable one, and an unavailable keyring apart from other store failures. No connection is
 * held between operations.
 */
#include "platform/linux/SecretServiceKeychain.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/UniqueHandle.h"

namespace quillon::platform::linux_impl {

namespace {

// Without the flag that turns name matching off, libsecret matches items by schema name as well as
// by attributes. Changing the name or an attribute key would leave items already stored unfound.
const SecretSchema* schema() {
    static const SecretSchema s = [] {
        SecretSchema value{};
        value.name = "com.quillon.Keychain";
        value.flags = SECRET_SCHEMA_NONE;
        value.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        value.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // The null name ends the attribute list.
        value.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return value;
    }();
    return &s;
}

// The list holds a reference on each object, so both the references and the nodes must be
// released.
void freeObjectList(GList* list) {
    g_list_free_full(list, g_object_unref);
}

using Cancellable = UniqueCPtr<GCancellable, g_object_unref>;
using Service = UniqueCPtr<SecretService, g_object_unref>;
using Collection = UniqueCPtr<SecretCollection, g_object_unref>;
using Attributes = UniqueCPtr<GHashTable, g_hash_table_unref>;
using Value = UniqueCPtr<SecretValue, secret_value_unref>;
using ItemList = UniqueCPtr<GList, freeObjectList>;

// Holds a GError out-parameter and frees it.
class ErrorSlot {
public:
    // GLib expects the slot to be null when a call begins, so one slot can serve several calls
    // only if the caller stops at the first error.
    GError** out() { return &error_; }
    bool isSet() const { return error_ != nullptr; }
    bool matches(GQuark domain, int code) const { return g_error_matches(error_, domain, code); }
    ~ErrorSlot() {
        if (error_) g_error_free(error_);
    }

private:
    GError* error_ = nullptr;
};

// Cancels its cancellable when the timeout passes before the call finishes.
class Deadline {
public:
    // Once cancelled, the cancellable stays cancelled: the blocking call under way returns with an
    // error, and later calls given the same cancellable fail too.
    explicit Deadline(std::chrono::milliseconds timeout) : cancellable_(g_cancellable_new()) {
        GCancellable* c = cancellable_.get();
        watchdog_ = std::thread([this, c, timeout] {
            std::unique_lock lock(mutex_);
            // The predicate absorbs spurious wakeups and also sees a done_ that was set before
            // this thread began to wait. The result is false only if the timeout passed with done_
            // still false.
            if (!cv_.wait_for(lock, timeout, [this] { return done_; })) g_cancellable_cancel(c);
        });
    }
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        // Wakes the watchdog at once; otherwise the join below would hold a quick call for the
        // rest of its timeout.
        cv_.notify_all();
        watchdog_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    GCancellable* cancellable() const { return cancellable_.get(); }

private:
    Cancellable cancellable_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    // Assigned in the constructor's body, when the mutex, condition variable and flag the thread
    // uses already exist.
    std::thread watchdog_;
};

Attributes attributesFor(const std::string& service, const std::string& account) {
    // The table frees its keys and values with g_free, so even the literal keys must be inserted
    // as copies.
    Attributes attrs(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(attrs.get(), g_strdup("service"), g_strdup(service.c_str()));
    g_hash_table_insert(attrs.get(), g_strdup("account"), g_strdup(account.c_str()));
    return attrs;
}

// Whether a Secret Service answers and its default collection exists and is unlocked: what a
// store needs. Asks without unlocking and without a prompt.
bool defaultCollectionReady(GCancellable* cancellable) {
    // A slot of its own, because the caller's may still hold the error of the failed store.
    ErrorSlot error;
    Service secrets(secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, cancellable, error.out()));
    if (!secrets || error.isSet()) return false;
    Collection collection(secret_collection_for_alias_sync(secrets.get(), SECRET_COLLECTION_DEFAULT,
                                                           SECRET_COLLECTION_NONE, cancellable, error.out()));
    // A default alias that points to no collection gives null without an error, and counts as not
    // ready.
    return collection && !error.isSet() && !secret_collection_get_locked(collection.get());
}

}  // namespace

SecretServiceKeychain::SecretServiceKeychain(std::chrono::milliseconds timeout) : timeout_(timeout) {}

Keychain::ReadResult SecretServiceKeychain::read(const std::string& service, const std::string& account) {
    Deadline deadline(timeout_);
    ErrorSlot error;
    // The session is needed to transfer secret values, which defaultCollectionReady does without.
    Service secrets(secret_service_get_sync(
        static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS),
        deadline.cancellable(), error.out()));
    if (!secrets || error.isSet()) return {ReadStatus::cannotRead, {}};

    // A plain lookup cannot tell a locked item from a missing one, so search without
    // unlocking and look at each match.
    const Attributes attrs = attributesFor(service, account);
    // Asks for all matches, not just the first, so that a locked item cannot mask a readable one
    // with the same attributes.
    ItemList items(
        secret_service_search_sync(secrets.get(), schema(), attrs.get(),
                                   static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                   deadline.cancellable(), error.out()));
    if (error.isSet()) return {ReadStatus::cannotRead, {}};
    bool sawUnreadable = false;
    // The first readable match wins. One locked and one readable item give found; a locked one
    // alone gives cannotRead; no match at all goes on to the collection check.
    for (GList* node = items.get(); node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) {
            sawUnreadable = true;
            continue;
        }
        Value value(secret_item_get_secret(item));
        if (!value) {
            sawUnreadable = true;
            continue;
        }
        gsize length = 0;
        const gchar* data = secret_value_get(value.get(), &length);
        // The explicit length keeps zero bytes inside the secret, and the copy is made before
        // value releases the data.
        return {ReadStatus::found, std::string(data, length)};
    }
    if (sawUnreadable) return {ReadStatus::cannotRead, {}};

    // Nothing visible: a locked default collection may still hide the item.
    Collection collection(secret_collection_for_alias_sync(
        secrets.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), error.out()));
    if (error.isSet()) return {ReadStatus::cannotRead, {}};
    // With no default collection there is nothing that could hide the item, so the answer is
    // notFound.
    if (collection && secret_collection_get_locked(collection.get())) return {ReadStatus::cannotRead, {}};
    return {ReadStatus::notFound, {}};
}

Keychain::StoreStatus SecretServiceKeychain::store(const std::string& service, const std::string& account,
                                                   const std::string& data) {
    Deadline deadline(timeout_);
    ErrorSlot error;
    const Attributes attrs = attributesFor(service, account);
    Value value(secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/octet-stream"));
    const std::string label = "Quillon: " + service;
    // An item in the collection with the same attributes is updated, so storing twice under one
    // service and account leaves a single item.
    const gboolean ok =
        secret_password_storev_binary_sync(schema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                           deadline.cancellable(), error.out());
    if (ok && !error.isSet()) return StoreStatus::stored;
    // Told apart for the user: without a running, unlocked keyring no retry can succeed. A call
    // that ran out of time finds the deadline passed here too and counts as unavailable.
    if (error.matches(SECRET_ERROR, SECRET_ERROR_IS_LOCKED) || !defaultCollectionReady(deadline.cancellable()))
        return StoreStatus::unavailable;
    return StoreStatus::failed;
}

bool SecretServiceKeychain::remove(const std::string& service, const std::string& account) {
    Deadline deadline(timeout_);
    ErrorSlot error;
    const Attributes attrs = attributesFor(service, account);
    // The call reports whether anything was removed, so an item that was never there gives false
    // just as an error does.
    const gboolean ok = secret_password_clearv_sync(schema(), attrs.get(), deadline.cancellable(), error.out());
    return ok && !error.isSet();
}

}  // namespace quillon::platform::linux_impl
