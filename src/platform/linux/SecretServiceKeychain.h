#pragma once
// Keychain over the Secret Service (libsecret): items of our own schema "com.quillon.Keychain"
// with the attributes service and account, values stored as raw bytes.
#include <chrono>

#include "platform/Keychain.h"

namespace quillon::platform::linux_impl {

class SecretServiceKeychain final : public Keychain {
public:
    // Every call gives up after `timeout` (an unlock prompt or a hung service must not hold
    // the caller); a call that gives up reads as cannotRead or fails.
    explicit SecretServiceKeychain(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Never unlocks and never prompts: an item in a locked collection, or a locked default
    // collection, reads as cannotRead rather than notFound.
    ReadResult read(const std::string& service, const std::string& account) override;
    // Stores into the default collection; unavailable when no Secret Service answers in time or
    // the default collection is missing or locked.
    StoreStatus store(const std::string& service, const std::string& account, const std::string& data) override;
    bool remove(const std::string& service, const std::string& account) override;

private:
    std::chrono::milliseconds timeout_;
};

}  // namespace quillon::platform::linux_impl
