#pragma once
// Which applications had a text field the edit learning could read after delivery
// ("editcompat.json", sealed). Main thread.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/Observable.h"
#include "base/SharedInstance.h"
#include "storage/SealedFile.h"

namespace quillon {

class EditCompatStore : public SharedInstance<EditCompatStore> {
public:
    explicit EditCompatStore(std::string path);

    static std::shared_ptr<EditCompatStore> makeShared();

    // Application name -> its field was readable.
    Published<std::map<std::string, bool>, EditCompatStore> apps;

    const std::string& filePath() const { return file_.path(); }

    // Records the application (trimmed; an empty name records nothing). Readable is stored
    // unless already true; unreadable only when the application has no entry yet, so one
    // found readable stays readable. Publishes, then saves. True only when a new unreadable
    // entry was recorded.
    bool recordCapability(std::string_view appName, bool readable);

private:
    // Writes the map; a failure is logged by the file.
    void save();

    SealedFile file_;
};

}  // namespace quillon
