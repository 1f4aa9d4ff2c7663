#include "app/AppDelegate.h"

#include <sys/stat.h>

#include "app/ServiceWiring.h"
#include "base/Dispatch.h"
#include "storage/DataCrypto.h"
#include "storage/DataDirectory.h"

namespace quillon {

AppDelegate::AppDelegate() : AppDelegate(CoreServices::live(), std::make_shared<NullSessionFeedback>()) {}

AppDelegate::AppDelegate(CoreServices services, std::shared_ptr<SessionFeedback> feedback)
    : store_(ConfigStore::shared()),
      services_(std::move(services)),
      feedback_(std::move(feedback)),
      recordingStartQueue_(std::make_unique<SerialQueue>("quillon.recording.start")) {}

AppDelegate::~AppDelegate() {
    // Callbacks still queued find the delegate gone; the start queue finishes first.
    alive_.reset();
    recordingStartQueue_.reset();
}

const std::vector<std::string>& AppDelegate::storeFilesSealedAtLaunch() {
    static const std::vector<std::string> names = {
        "history.json", "dictionary.json", "memcards.json",   "digest.json",        "knowledge.json",
        "profile.json", "metrics.json",    "editcompat.json", "pending_edits.json", "learning_events.json"};
    return names;
}

void AppDelegate::setUpAtLaunch() {
    assertMainThread();
    // main has set it already, before anything could create a file; this keeps the
    // launch sequence right for any other entry into it.
    ::umask(077);
    DataCrypto::loadOrCreateDataKey();
    std::vector<std::string> paths;
    for (const auto& name : storeFilesSealedAtLaunch()) paths.push_back(dataFilePath(name));
    DataCrypto::encryptPlaintextFiles(paths);
    connectSubsystems();
}

void AppDelegate::shutDown() {
    assertMainThread();
    // A change made in the last 0.4 s must not be lost.
    store_.flushPendingSave();
}

}  // namespace quillon
