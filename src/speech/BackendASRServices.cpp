#include "speech/BackendASRServices.h"

#include <cstdio>
#include <cstdlib>

#include "base/SharedInstance.h"

namespace quillon {

namespace {

std::shared_ptr<BackendASRServices> notInstalled() {
    std::fprintf(stderr, "quillon: BackendASRServices used before they were installed\n");
    std::abort();
}

SharedSlot<BackendASRServices>& sharedSlot() {
    // Never destroyed, like the pool that holds them. Using them before start-up installed
    // them is a programming error; a replacement releases the services it replaces.
    static auto* slot = new SharedSlot<BackendASRServices>("BackendASRServices", &notInstalled);
    return *slot;
}

}  // namespace

std::shared_ptr<BackendASRServices> BackendASRServices::shared() {
    return sharedSlot().pointer();
}

void BackendASRServices::setShared(std::shared_ptr<BackendASRServices> services) {
    sharedSlot().reset(std::move(services));
}

}  // namespace quillon
