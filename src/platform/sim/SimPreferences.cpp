/*
 * Stores strings and booleans in one map under a mutex, so a key holds a single value of one type
 * at a time. Writes are counted and can be refused; reads are unaffected by that setting.
 */
#include "platform/sim/SimPreferences.h"

namespace quillon::platform::sim {

std::optional<std::string> SimPreferences::string(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // A key holding a boolean reads as absent here instead of being converted.
    if (auto s = std::get_if<std::string>(&it->second)) return *s;
    return std::nullopt;
}

std::optional<bool> SimPreferences::boolean(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (auto b = std::get_if<bool>(&it->second)) return *b;
    return std::nullopt;
}

bool SimPreferences::setString(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    // Counted before the refusal, so failed attempts are included.
    ++writes_;
    if (failWrites_) return false;
    values_[key] = value;
    return true;
}

bool SimPreferences::setBoolean(const std::string& key, bool value) {
    std::lock_guard lock(mutex_);
    ++writes_;
    if (failWrites_) return false;
    // Replaces whatever the key held, even a string.
    values_[key] = value;
    return true;
}

// Neither counted as a write nor stopped by failWrites_; an absent key is ignored.
void SimPreferences::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
}

void SimPreferences::setFailWrites(bool fail) {
    std::lock_guard lock(mutex_);
    failWrites_ = fail;
}

int SimPreferences::writeCount() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

}  // namespace quillon::platform::sim
