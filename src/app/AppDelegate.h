#pragma once
// The program's orchestrator: one instance, made by the program entry and kept for the
// life of the process. It sets the program up when launching finishes, in a fixed order,
// and takes it down on the one quit path (menu, signal or session end).
#include <memory>
#include <string>
#include <vector>

#include "storage/ConfigStore.h"

namespace quillon {

class AppDelegate {
public:
    // Takes the shared configuration store (making it on first use).
    AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // When launching finishes, on the main thread: the data key is loaded or made before
    // any store reads its file, then every store file still in plain JSON is sealed.
    void setUpAtLaunch();
    // The quit path: writes a configuration change still waiting for its delayed save.
    void shutDown();

    // The store files sealed at launch, in the order they are sealed.
    static const std::vector<std::string>& storeFilesSealedAtLaunch();

private:
    ConfigStore& store_;
};

}  // namespace quillon
