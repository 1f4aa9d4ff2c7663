#pragma once
// The backend double shared by this executable's tests, the HTTP sessions pointed at it, and
// a fixture that installs them with a private home, a signed-in token source and a URL opener.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "backend/APIClient.h"
#include "platform/linux/CurlHttpTransport.h"
#include "platform/sim/SimUrlOpener.h"
#include "support/FakeBackend.h"
#include "support/TempHome.h"

namespace quillon::test {

// One double and two sessions per process: curl's connection threads and the double's
// listener outlive single tests, so no test can leave a half-torn session behind.
FakeBackend& sharedDouble();
// The session's test-only settings: the backend host mapped to the double, the test CA.
platform::linux_impl::CurlHttpTransport::Options doubleOptions(platform::linux_impl::CurlHttpTransport::Options base);
std::shared_ptr<platform::linux_impl::CurlHttpTransport> doubleBackendSession();
std::shared_ptr<platform::linux_impl::CurlHttpTransport> doubleDefaultSession();

// "https://" + the build's backend host.
std::string backendBaseURL();

class BackendDoubleTest : public ::testing::Test {
protected:
    BackendDoubleTest();
    ~BackendDoubleTest() override;

    // Runs the main loop until `done` holds (real time for the double to answer).
    bool runUntil(const std::function<bool()>& done, Millis timeout = Millis{5000});

    // Calls an asynchronous APIClient operation and waits for its result on the main loop.
    template <typename T, typename Call>
    APIResult<T> await(Call call) {
        std::optional<APIResult<T>> out;
        call([&](APIResult<T> r) { out = std::move(r); });
        EXPECT_TRUE(runUntil([&] { return out.has_value(); })) << "no completion";
        if (!out) return APIResult<T>(APIClientError(APIClientError::Code::badResponse));
        return *out;
    }

    TempHome home;
    FakeBackend& backend;
    std::shared_ptr<platform::sim::SimUrlOpener> opener = std::make_shared<platform::sim::SimUrlOpener>();
};

}  // namespace quillon::test
