#pragma once
#include <map>
#include <mutex>
#include <string>
#include <variant>

#include "platform/Preferences.h"

namespace quillon::platform::sim {

// In-memory preferences; can be told to refuse writes.
class SimPreferences final : public Preferences {
public:
    std::optional<std::string> string(const std::string& key) const override;
    std::optional<bool> boolean(const std::string& key) const override;
    bool setString(const std::string& key, const std::string& value) override;
    bool setBoolean(const std::string& key, bool value) override;
    void remove(const std::string& key) override;

    // Control: when set, writes report failure and keep nothing.
    void setFailWrites(bool fail);
    // Control: number of successful or refused writes so far.
    int writeCount() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::variant<std::string, bool>> values_;
    bool failWrites_ = false;
    int writes_ = 0;
};

}  // namespace quillon::platform::sim
