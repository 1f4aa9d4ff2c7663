#pragma once
// Who has asked for the clipboard this program owns. Every client's request for the owner's
// types or data reaches the owner as an X SelectionRequest on its own connection; a native event
// filter sees it before Qt answers it, and the X server's resource extension (XRes) names the
// process of the client that owns the requesting window. A clipboard manager's request thereby
// never passes for the target's own.
#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>
#include <map>
#include <set>

struct xcb_connection_t;

namespace quillon::platform::qt_impl {

class ClipboardRequestWatch final : public QAbstractNativeEventFilter {
public:
    // Installs itself on the application; it sees nothing outside X11 or without XRes 1.2.
    ClipboardRequestWatch();
    ~ClipboardRequestWatch() override;
    ClipboardRequestWatch(const ClipboardRequestWatch&) = delete;
    ClipboardRequestWatch& operator=(const ClipboardRequestWatch&) = delete;

    // Whether requesters can be told apart here.
    bool available() const { return connection_ != nullptr; }
    // The program wrote a new content: the requests so far were for the old one.
    void forgetRequests();
    // Whether process `pid` asked anything of the content, or fetched its text.
    bool askedBy(std::int32_t pid) const { return asked_.count(pid) > 0; }
    bool textFetchedBy(std::int32_t pid) const { return fetched_.count(pid) > 0; }
    // Called after each recorded request, before Qt answers it.
    void onRequest(std::function<void()> callback) { onRequest_ = std::move(callback); }
    // Returns once the X server has taken every answer sent so far: keys another connection
    // sends afterwards reach the requester behind them.
    void syncAnswers();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::int32_t processOfWindow(std::uint32_t window);
    bool isTextTarget(std::uint32_t atom);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t clipboardAtom_ = 0;
    std::map<std::uint32_t, bool> textTargets_;
    std::set<std::int32_t> asked_;
    std::set<std::int32_t> fetched_;
    std::function<void()> onRequest_;
};

}  // namespace quillon::platform::qt_impl
