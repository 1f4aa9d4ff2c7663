#pragma once
// Who has asked for the clipboard this program owns. Every client's request for the owner's
// types or data reaches the owner as an X SelectionRequest on its own connection; a native event
// filter sees it before Qt answers it. The requesting window's id tells the X client that made it
// (the X server hands each client its own range of resource ids), and the X server's resource
// extension (XRes), where the client is local, names its process. A clipboard manager's request
// thereby never passes for the target's own, and a window's claim about its process (absent,
// another pid namespace's, another host's) plays no part.
#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>
#include <map>
#include <set>

struct xcb_connection_t;

namespace quillon::platform::qt_impl {

class ClipboardRequestWatch final : public QAbstractNativeEventFilter {
public:
    // The X client that made a window, and its process where XRes names one (0 otherwise: a
    // client over TCP, or no XRes 1.2).
    struct Client {
        std::uint32_t base = 0;
        std::int32_t pid = 0;
    };

    // Installs itself on the application; it sees nothing outside X11.
    ClipboardRequestWatch();
    ~ClipboardRequestWatch() override;
    ClipboardRequestWatch(const ClipboardRequestWatch&) = delete;
    ClipboardRequestWatch& operator=(const ClipboardRequestWatch&) = delete;

    // Whether requesters can be told apart here.
    bool available() const { return connection_ != nullptr; }
    // The client that made `window`; asks the X server for its process.
    Client clientOf(std::uint32_t window);
    // The program wrote a new content: the requests so far were for the old one.
    void forgetRequests();
    // Whether `client` asked anything of the content, or fetched its text. Another connection of
    // the same process, as XRes names it, counts as the same client.
    bool askedBy(const Client& client) const { return seen(client, askedClients_, askedPids_); }
    bool textFetchedBy(const Client& client) const { return seen(client, fetchedClients_, fetchedPids_); }
    // Called after each recorded request, before Qt answers it.
    void onRequest(std::function<void()> callback) { onRequest_ = std::move(callback); }
    // Returns once the X server has taken every answer sent so far: keys another connection
    // sends afterwards reach the requester behind them.
    void syncAnswers();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    static bool seen(const Client& client, const std::set<std::uint32_t>& clients, const std::set<std::int32_t>& pids) {
        return clients.count(client.base) > 0 || (client.pid > 0 && pids.count(client.pid) > 0);
    }
    std::int32_t processOfWindow(std::uint32_t window);
    bool isTextTarget(std::uint32_t atom);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t resourceIdMask_ = 0;
    bool hasClientIds_ = false;
    std::uint32_t clipboardAtom_ = 0;
    std::map<std::uint32_t, bool> textTargets_;
    std::set<std::uint32_t> askedClients_;
    std::set<std::uint32_t> fetchedClients_;
    std::set<std::int32_t> askedPids_;
    std::set<std::int32_t> fetchedPids_;
    std::function<void()> onRequest_;
};

}  // namespace quillon::platform::qt_impl
