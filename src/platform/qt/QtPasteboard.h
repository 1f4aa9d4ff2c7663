#pragma once
// The desktop clipboard through Qt. X11 has one clipboard item; its types are the MIME types
// the owner offers. The change count grows with every write of this program and with every
// change by another application (QClipboard::dataChanged while we do not own the clipboard).
// Reading another owner's data waits for that owner, within Qt's own time limit per type;
// the caller's budget is checked between types. The concealed marker is KDE's
// "x-kde-passwordManagerHint: secret", which clipboard managers honour. The primary selection is
// QClipboard::Selection; its changes are not counted.
#include <QObject>
#include <atomic>
#include <memory>
#include <vector>

#include "platform/Pasteboard.h"
#include "platform/qt/ClipboardRequestWatch.h"

namespace quillon::platform::qt_impl {

class QtPasteboard final : public Pasteboard {
public:
    // Must be created on the GUI thread, after the QGuiApplication; used on that thread only.
    QtPasteboard();
    ~QtPasteboard() override;

    std::int64_t changeCount() override;
    std::vector<std::vector<std::string>> itemTypes() override;
    std::optional<std::string> data(std::size_t item, const std::string& type, Millis timeout) override;
    std::optional<std::string> string() override;
    bool writeConcealedText(const std::string& text) override;
    bool replaceItems(const std::vector<PasteboardItem>& items) override;
    bool writeConcealedPrimarySelection(const std::string& text) override;
    ScheduledTask whenAskedByClientOf(std::uint64_t window, Millis limit, AskedHandler asked) override;
    std::optional<bool> textFetchedByClientOf(std::uint64_t window) override;

private:
    struct Waiter;
    void requestSeen();
    void tell(const std::shared_ptr<Waiter>& waiter, bool asked);

    QObject context_;
    ClipboardRequestWatch requests_;
    std::atomic<std::int64_t> count_{0};
    std::vector<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace quillon::platform::qt_impl
