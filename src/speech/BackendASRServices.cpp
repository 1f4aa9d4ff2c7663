#include "speech/BackendASRServices.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace quillon {

namespace {
std::mutex sharedMutex;
std::shared_ptr<BackendASRServices> sharedServices;
}  // namespace

std::shared_ptr<BackendASRServices> BackendASRServices::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedServices) {
        std::fprintf(stderr, "quillon: BackendASRServices used before they were installed\n");
        std::abort();
    }
    return sharedServices;
}

void BackendASRServices::setShared(std::shared_ptr<BackendASRServices> services) {
    std::lock_guard lock(sharedMutex);
    sharedServices = std::move(services);
}

}  // namespace quillon
