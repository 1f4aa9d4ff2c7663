/*
 * Keeps one HTTPS double and two curl sessions aimed at it in function-local statics, each built
 * on first use, and installs them for a test fixture. The sessions get their options from
 * doubleOptions, which needs the double for its connect mapping and CA, so the double comes into
 * being first. The fixture's constructor clears the double, then sets the base URL, both
 * transports and the URL opener. Its destructor clears the double again but leaves the transports
 * installed.
 */
#include "backend/BackendDouble.h"

#include "platform/HttpTransport.h"
#include "platform/UrlOpener.h"

namespace quillon::test {

using platform::linux_impl::CurlHttpTransport;

namespace {
// Makes the double and the sessions before any test installs a port: OpenSSL then registers
// its exit-time clean-up first and so runs it last, after the sessions have closed their
// connections at exit.
class PrimeDouble final : public ::testing::Environment {
public:
    void SetUp() override {
        (void)sharedDouble();
        (void)doubleBackendSession();
        (void)doubleDefaultSession();
    }
};
// Registered during static initialisation, before main runs the tests. GoogleTest takes ownership
// of the object and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const primeDouble = ::testing::AddGlobalTestEnvironment(new PrimeDouble);
}  // namespace

FakeBackend& sharedDouble() {
    static FakeBackend backend(std::string(APIClient::backendHost()));
    return backend;
}

std::string backendBaseURL() {
    return "https://" + std::string(APIClient::backendHost());
}

CurlHttpTransport::Options doubleOptions(CurlHttpTransport::Options base) {
    base.connectTo = {sharedDouble().connectToEntry(std::string(APIClient::backendHost()))};
    base.trustedCertificatesPem = sharedDouble().trustedCertificatesPem();
    return base;
}

std::shared_ptr<CurlHttpTransport> doubleBackendSession() {
    static auto session = std::make_shared<CurlHttpTransport>(doubleOptions(CurlHttpTransport::backendOptions()));
    return session;
}

std::shared_ptr<CurlHttpTransport> doubleDefaultSession() {
    static auto session = std::make_shared<CurlHttpTransport>(doubleOptions(CurlHttpTransport::defaultOptions()));
    return session;
}

BackendDoubleTest::BackendDoubleTest() : backend(sharedDouble()) {
    backend.reset();
    home.bundleInfo().set("QuillonBackendBaseURL", backendBaseURL());
    platform::setBackendHttpTransport(doubleBackendSession());
    platform::setDefaultHttpTransport(doubleDefaultSession());
    platform::setUrlOpener(opener);
}

BackendDoubleTest::~BackendDoubleTest() {
    backend.reset();
}

bool BackendDoubleTest::runUntil(const std::function<bool()>& done, Millis timeout) {
    return home.loop().runUntil(done, timeout);
}

}  // namespace quillon::test
