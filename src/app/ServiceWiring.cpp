/*
 * Connects the parts that need one another at start-up: logging for live recognition,
 * accessibility for the permission monitor, the published catalog for the dictionary, and the
 * transport, microphone capture and session token for speech recognition. Most of the links are
 * callbacks that ask for the current value when called, so a later change of the token is picked
 * up.
 */
#include "app/ServiceWiring.h"

#include <memory>

#include "backend/APIClient.h"
#include "backend/APIClientError.h"
#include "backend/AuthStore.h"
#include "base/Dispatch.h"
#include "hotkeys/PermissionMonitor.h"
#include "platform/Accessibility.h"
#include "platform/AudioCapture.h"
#include "platform/HttpTransport.h"
#include "platform/WebSocketTask.h"
#include "speech/BackendASRServices.h"
#include "speech/BackendLiveASR.h"
#include "storage/AppLog.h"
#include "termmemory/DictionaryStore.h"

namespace quillon {

namespace {

// Ports live for the whole process; the recogniser's services hold them without owning.
template <typename T>
std::shared_ptr<T> unowned(T& port) {
    // The deleter is empty: releasing the last copy must not free a port that this pointer does
    // not own.
    return std::shared_ptr<T>(&port, [](T*) {});
}

// Turns the exception into a returned error value, so an APIClientError does not escape into the
// recogniser.
BackendASRServices::RequestOrError webSocketRequest(const std::string& path, const std::string& token) {
    try {
        const auto request = APIClient::webSocketRequest(path, token);
        return platform::WebSocketRequest{request.url, request.headers,
                                          std::chrono::duration_cast<std::chrono::milliseconds>(request.timeout)};
    } catch (const APIClientError& error) {
        // Only an unauthorized error keeps a distinct code, 401; the others become 0 and differ by
        // message.
        const long code = error.code() == APIClientError::Code::unauthorized ? 401 : 0;
        return SpeechError{BackendLiveASR::kErrorDomain, code, error.message()};
    }
}

void connectPublishedCatalog() {
    using Done = std::function<void(std::optional<PublishedIndustryCatalog>)>;
    DictionaryStore::shared().setPublishedCatalogSource(
        {[] { return AuthStore::shared().sessionToken(); },
         [](const std::string& token, Done done) {
             // The callback is moved into the completion handler because the reply may arrive
             // after this function has returned. A failed fetch is passed on as an empty optional,
             // so `done` is called either way.
             APIClient::fetchHotwordCatalog(
                 token, [done = std::move(done)](APIResult<PublishedIndustryCatalog> result) {
                     done(result.ok() ? std::optional(std::move(result.value())) : std::nullopt);
                 });
         }});
}

}  // namespace

void connectSubsystems() {
    assertMainThread();
    BackendLiveASR::setLogHandler([](const std::string& line) { AppLog::write("[backend-live] " + line); });
    // A desktop without these services (the simulated one of a test) keeps what it installed.
    if (platform::hasAccessibility()) {
        PermissionMonitor::shared()->setAccessibilityAccess(
            {[] { return platform::accessibility().isTrusted(); }, [] { platform::accessibility().requestTrust(); }});
    }
    // All three are required together, as the ports are dereferenced below.
    if (!platform::hasWebSocketTransport() || !platform::hasAudioCapture() || !platform::hasBackendHttpTransport())
        return;
    // Made here, on the main thread, before any worker asks it for the token.
    AuthStore::shared();
    connectPublishedCatalog();
    auto services = std::make_shared<BackendASRServices>();
    services->sessionToken = [] { return AuthStore::shared().sessionToken(); };
    services->isAuthenticated = [] {
        // Reads the token once, so both tests apply to the same value; an empty token counts as
        // signed out.
        const auto token = AuthStore::shared().sessionToken();
        return token && !token->empty();
    };
    services->webSocketRequest = webSocketRequest;
    services->transport = unowned(platform::webSocketTransport());
    services->capture = unowned(platform::audioCapture());
    // Published last, when each field is filled, so no reader finds a half-built set.
    BackendASRServices::setShared(std::move(services));
}

}  // namespace quillon
