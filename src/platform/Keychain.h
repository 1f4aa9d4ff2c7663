#pragma once
// Secret storage: generic-password items found by service + account.
#include <memory>
#include <string>

namespace quillon::platform {

class Keychain {
public:
    enum class ReadStatus {
        found,       // the item exists and its bytes were read
        notFound,    // no such item
        cannotRead,  // the item may exist but cannot be read now (locked, refused, no service, timeout)
    };
    struct ReadResult {
        ReadStatus status = ReadStatus::notFound;
        std::string data;  // the item's bytes when found (binary-safe)
    };
    enum class StoreStatus {
        stored,
        unavailable,  // no keyring service answers, or it is locked: nothing can be kept until one runs unlocked
        failed,       // the service is there and unlocked but did not keep the item
    };

    virtual ~Keychain() = default;
    // The item's bytes; notFound only when the service answered that no such item exists.
    virtual ReadResult read(const std::string& service, const std::string& account) = 0;
    // Adds the item, replacing one with the same service and account; unavailable when no
    // service answers or the keyring is locked, failed when the service did not keep it.
    virtual StoreStatus store(const std::string& service, const std::string& account, const std::string& data) = 0;
    // Deletes the item; false when nothing was deleted (absent, locked or no service).
    virtual bool remove(const std::string& service, const std::string& account) = 0;
};

// The process-wide Keychain: installed once at start-up (the real one in the program, a
// simulated one in tests). Aborts when none was installed.
Keychain& keychain();
void setKeychain(std::shared_ptr<Keychain> instance);
bool hasKeychain();

}  // namespace quillon::platform
