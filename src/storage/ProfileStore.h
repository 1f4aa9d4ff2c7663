#pragma once
// The user's writing profile ("profile.json", sealed), read only: confirmed preferences
// and prohibitions travel with each dictation's polish request. Main thread.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/JsonFwd.h"
#include "base/Date.h"
#include "base/Observable.h"
#include "base/SharedInstance.h"
#include "storage/DataDirectory.h"
#include "storage/SealedFile.h"

namespace quillon {

struct Preference {
    std::string id;
    std::string label;
    std::string promptLine;  // added to the polish prompt once confirmed
    std::int64_t evidence = 0;
    bool confirmed = false;
    std::optional<Date> confirmedAt;
    std::optional<SyncMeta> sync;

    static Preference fromJson(const Json& j);  // throws DecodeError
    Json toJson() const;
    bool operator==(const Preference&) const = default;
};

struct Profile {
    std::vector<Preference> preferences;
    std::vector<std::string> bans;  // prohibitions the polish must never break
    std::vector<std::string> domains;
    std::map<std::string, std::int64_t> tasks;

    static Profile fromJson(const Json& j);  // throws DecodeError
    Json toJson() const;
    bool operator==(const Profile&) const = default;
};

class ProfileStore : public SharedInstance<ProfileStore> {
public:
    explicit ProfileStore(std::string path);

    static std::shared_ptr<ProfileStore> makeShared();

    Published<Profile, ProfileStore> profile;

    const std::string& filePath() const { return file_.path(); }

    // The prompt lines of the confirmed preferences, in order (empty lines included).
    std::vector<std::string> confirmedPromptLines() const;

private:
    SealedFile file_;
};

}  // namespace quillon
