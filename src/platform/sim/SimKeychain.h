#pragma once
// In-memory Keychain for tests, with injectable faults and a record of every call.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Keychain.h"

namespace quillon::platform::sim {

class SimKeychain final : public Keychain {
public:
    enum class Op { read, store, remove };
    struct Call {
        Op op;
        std::string service;
        std::string account;
    };

    ReadResult read(const std::string& service, const std::string& account) override;
    StoreStatus store(const std::string& service, const std::string& account, const std::string& data) override;
    bool remove(const std::string& service, const std::string& account) override;

    // Control interface (tests only).
    // Puts an item in place without recording a call (any bytes, e.g. a key of odd size).
    void put(const std::string& service, const std::string& account, std::string data);
    std::optional<std::string> item(const std::string& service, const std::string& account) const;
    std::size_t itemCount() const;
    // A locked keyring, or no keyring service at all: reads give cannotRead, stores are
    // unavailable and removals fail; items stay.
    void setLocked(bool locked);
    // Every read answers this status (found then returns the stored bytes, or "" when none).
    void setReadFault(std::optional<ReadStatus> status);
    // Stores fail with the service present and unlocked (nothing is kept).
    void setStoreFails(bool fails);
    // Reads of a present item return these bytes instead of the stored ones.
    void setReadDataOverride(std::optional<std::string> data);
    std::vector<Call> calls() const;
    void clearCalls();

private:
    using Key = std::pair<std::string, std::string>;
    mutable std::mutex mutex_;
    std::map<Key, std::string> items_;
    std::vector<Call> calls_;
    bool locked_ = false;
    bool storeFails_ = false;
    std::optional<ReadStatus> readFault_;
    std::optional<std::string> readOverride_;
};

}  // namespace quillon::platform::sim
