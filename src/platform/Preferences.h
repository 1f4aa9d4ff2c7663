#pragma once
// User defaults: small named values that survive restarts.
#include <memory>
#include <optional>
#include <string>

namespace quillon::platform {

class Preferences {
public:
    virtual ~Preferences() = default;
    // The text stored under `key`; nothing when absent or not a text.
    virtual std::optional<std::string> string(const std::string& key) const = 0;
    // The Boolean stored under `key`; nothing when absent or not a Boolean.
    virtual std::optional<bool> boolean(const std::string& key) const = 0;
    // Stores a value; false when it could not be kept (the value still serves this run).
    virtual bool setString(const std::string& key, const std::string& value) = 0;
    virtual bool setBoolean(const std::string& key, bool value) = 0;
    virtual void remove(const std::string& key) = 0;
};

// The process-wide Preferences: installed once at start-up (the real one in the program, a
// simulated one in tests). Aborts when none was installed.
Preferences& preferences();
void setPreferences(std::shared_ptr<Preferences> instance);
bool hasPreferences();

}  // namespace quillon::platform
