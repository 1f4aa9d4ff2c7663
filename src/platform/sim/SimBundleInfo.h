#pragma once
#include <map>
#include <string>

#include "platform/BundleInfo.h"

namespace quillon::platform::sim {

// Bundle information set by the test.
class SimBundleInfo final : public BundleInfo {
public:
    // The values this build carries, with resources from `resourceDirectory`.
    static std::map<std::string, std::string> defaultValues();

    explicit SimBundleInfo(std::string resourceDirectory = {},
                           std::map<std::string, std::string> values = defaultValues());
    std::optional<std::string> string(const std::string& key) const override;
    std::string resourceDirectory() const override { return resourceDirectory_; }

    // Control: change or remove one value.
    void set(const std::string& key, const std::string& value) { values_[key] = value; }
    void erase(const std::string& key) { values_.erase(key); }

private:
    std::string resourceDirectory_;
    std::map<std::string, std::string> values_;
};

}  // namespace quillon::platform::sim
