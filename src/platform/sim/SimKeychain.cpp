/*
 * Keeps items in a map keyed by service and account, and lets a test force the outcomes of reads,
 * stores and removals. The overridden calls record themselves first and then consult the fault
 * settings, with the lock checked before the others. The control methods bypass both the record
 * and the faults, so a test can prepare and inspect items in any state.
 */
#include "platform/sim/SimKeychain.h"

namespace quillon::platform::sim {

Keychain::ReadResult SimKeychain::read(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    // Recorded before the checks, so refused and failed reads show up in calls() too.
    calls_.push_back({Op::read, service, account});
    if (locked_) return {ReadStatus::cannotRead, {}};
    const auto it = items_.find({service, account});
    // A forced status wins over whether the item exists: notFound is answered even for a stored
    // item, and found even for an absent one.
    if (readFault_) {
        if (*readFault_ != ReadStatus::found) return {*readFault_, {}};
        // The override comes first, then the stored bytes, then an empty string.
        return {ReadStatus::found, readOverride_ ? *readOverride_ : (it != items_.end() ? it->second : std::string())};
    }
    if (it == items_.end()) return {ReadStatus::notFound, {}};
    // Without a forced status the override applies only here, past the notFound check, so it can't
    // make an absent item appear.
    return {ReadStatus::found, readOverride_ ? *readOverride_ : it->second};
}

Keychain::StoreStatus SimKeychain::store(const std::string& service, const std::string& account,
                                         const std::string& data) {
    std::lock_guard lock(mutex_);
    calls_.push_back({Op::store, service, account});
    if (locked_) return StoreStatus::unavailable;
    // Returning before the assignment leaves an earlier value of the item as it was.
    if (storeFails_) return StoreStatus::failed;
    items_[{service, account}] = data;
    return StoreStatus::stored;
}

bool SimKeychain::remove(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    calls_.push_back({Op::remove, service, account});
    if (locked_) return false;
    // erase gives the number of items removed, 0 or 1 here, so removing an absent item answers
    // false just as a locked keychain does.
    return items_.erase({service, account}) > 0;
}

// Ignores the locked and failing settings and replaces an existing item.
void SimKeychain::put(const std::string& service, const std::string& account, std::string data) {
    std::lock_guard lock(mutex_);
    items_[{service, account}] = std::move(data);
}

std::optional<std::string> SimKeychain::item(const std::string& service, const std::string& account) const {
    std::lock_guard lock(mutex_);
    const auto it = items_.find({service, account});
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

std::size_t SimKeychain::itemCount() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

void SimKeychain::setLocked(bool locked) {
    std::lock_guard lock(mutex_);
    locked_ = locked;
}

void SimKeychain::setReadFault(std::optional<ReadStatus> status) {
    std::lock_guard lock(mutex_);
    readFault_ = status;
}

void SimKeychain::setStoreFails(bool fails) {
    std::lock_guard lock(mutex_);
    storeFails_ = fails;
}

void SimKeychain::setReadDataOverride(std::optional<std::string> data) {
    std::lock_guard lock(mutex_);
    readOverride_ = std::move(data);
}

std::vector<SimKeychain::Call> SimKeychain::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Forgets only the record; items and fault settings stay.
void SimKeychain::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

}  // namespace quillon::platform::sim
