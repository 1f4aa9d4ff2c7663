#pragma once
// A multi-item clipboard for tests: items with typed data, a change counter, types whose
// data cannot be fetched, and a hook that runs while the content is being read; beside it the
// primary selection.
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "platform/Pasteboard.h"

namespace quillon::platform::sim {

class SimPasteboard final : public Pasteboard {
public:
    std::int64_t changeCount() override;
    std::vector<std::vector<std::string>> itemTypes() override;
    std::optional<std::string> data(std::size_t item, const std::string& type, Millis timeout) override;
    std::optional<std::string> string() override;
    bool writeConcealedText(const std::string& text) override;
    bool replaceItems(const std::vector<PasteboardItem>& items) override;
    bool writeConcealedPrimarySelection(const std::string& text) override;
    // A simulated client is named by its window: the client of `window` is the one that asks as
    // `window` (askFor, fetchText). Tells on the main queue's next turn when it has asked since
    // the last write, or for window 0 (false), as soon as it asks, or once `limit` has passed on
    // the main queue's clock; the wait is recorded.
    ScheduledTask whenAskedByClientOf(std::uint64_t window, Millis limit, AskedHandler asked) override;
    // Nothing for window 0.
    std::optional<bool> textFetchedByClientOf(std::uint64_t window) override;

    // Control interface (tests only).
    // Another application's copy: replaces the content and counts a change.
    void setItems(std::vector<PasteboardItem> items);
    std::vector<PasteboardItem> items() const;
    // Data of these types cannot be fetched (the owner does not answer).
    void setUnavailableType(const std::string& type);
    // Runs before every data read (e.g. another copy in the middle of a save).
    void onDataRead(std::function<void()> hook);
    // Writes fail.
    void setWritesFail(bool fail);
    // The timeouts the data reads were given, in order.
    std::vector<Millis> readTimeouts() const;
    // The primary selection's (type, data) pairs: another application's selection, or what this
    // program wrote there.
    void setPrimarySelection(PasteboardItem item);
    PasteboardItem primarySelection() const;
    // The client of `window` asks for the types of every content the moment it is written (as
    // GNOME Terminal does when the clipboard changes owner).
    void askOnEveryWrite(std::uint64_t window);
    // The client of `window` asks for the types of the content there now.
    void askFor(std::uint64_t window);
    // The client of `window` fetches the text of the content there now.
    void fetchText(std::uint64_t window);
    // The waits for a request, in order: the window whose client was waited for and the limit.
    std::vector<std::pair<std::uint64_t, Millis>> requestWaits() const;
    // Waits for a request not told yet, cancelled ones left out.
    std::size_t pendingRequestWaits() const;

private:
    struct Waiter;
    // Tells the waits for the client of `window` that it has asked; outside mutex_.
    void tellAsked(std::uint64_t window);

    mutable std::mutex mutex_;
    std::vector<PasteboardItem> items_;
    std::int64_t count_ = 0;
    std::set<std::string> unavailable_;
    std::function<void()> readHook_;
    bool writesFail_ = false;
    std::vector<Millis> timeouts_;
    PasteboardItem primary_;
    std::set<std::uint64_t> askOnWrite_;
    std::set<std::uint64_t> asked_;    // since the last write
    std::set<std::uint64_t> fetched_;  // since the last write
    std::vector<std::pair<std::uint64_t, Millis>> waits_;
    std::vector<std::shared_ptr<Waiter>> waiters_;
    void newContent();  // with mutex_ held
};

}  // namespace quillon::platform::sim
