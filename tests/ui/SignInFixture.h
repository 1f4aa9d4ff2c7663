#pragma once
// A private home whose shared sign-in can be switched on and off: the session is restored
// from a Keychain item (its backend check stays unanswered), and a sign-in started from a
// screen waits for the answers the test scripts.
#include <optional>
#include <string>

#include "backend/APIClient.h"
#include "backend/AuthStore.h"
#include "platform/HttpTransport.h"
#include "platform/UrlOpener.h"
#include "platform/sim/SimHttpTransport.h"
#include "platform/sim/SimUrlOpener.h"
#include "storage/ConfigStore.h"
#include "support/TempHome.h"

namespace quillon::test {

class SignInFixture {
public:
    explicit SignInFixture(TempHome& home) : home_(home) {
        home.bundleInfo().set("QuillonBackendBaseURL", "https://" + std::string(APIClient::backendHost()));
        platform::setBackendHttpTransport(http);
        platform::setUrlOpener(opener);
    }

    void signIn() {
        home_.keychain().put(std::string(AuthStore::kKeychainService), std::string(AuthStore::kKeychainAccount),
                             "token-1");
        AuthStore::shared().restore();
    }
    void signOut() { AuthStore::shared().clearSession(); }

    // Writes onboardingSeen through the configuration store (nothing removes the key).
    static void setOnboardingSeen(std::optional<bool> seen) {
        Config cfg = ConfigStore::shared().cfg();
        cfg.onboardingSeen = seen;
        ConfigStore::shared().setCfg(std::move(cfg));
    }

    std::shared_ptr<platform::sim::SimHttpTransport> http = std::make_shared<platform::sim::SimHttpTransport>();
    std::shared_ptr<platform::sim::SimUrlOpener> opener = std::make_shared<platform::sim::SimUrlOpener>();

private:
    TempHome& home_;
};

}  // namespace quillon::test
