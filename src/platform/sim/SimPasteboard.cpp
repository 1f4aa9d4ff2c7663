/*
 * Holds clipboard items and a separate primary selection in memory, and simulates clients that ask
 * for the clipboard's content. Each replacement of the items goes through newContent(), which
 * moves the change counter and starts the record of asking and fetching clients afresh. askFor()
 * and fetchText() add to that record and then tell the matching waits made by
 * whenAskedByClientOf(). Read hooks and wait handlers run without mutex_, so they may call back
 * into the pasteboard.
 */
#include "platform/sim/SimPasteboard.h"

#include <algorithm>

namespace quillon::platform::sim {

std::int64_t SimPasteboard::changeCount() {
    std::lock_guard lock(mutex_);
    return count_;
}

std::vector<std::vector<std::string>> SimPasteboard::itemTypes() {
    std::lock_guard lock(mutex_);
    std::vector<std::vector<std::string>> out;
    for (const auto& item : items_) {
        // An item without types still gets its empty list, which keeps positions here equal to the
        // item index that data() takes.
        auto& types = out.emplace_back();
        for (const auto& [type, bytes] : item) types.push_back(type);
    }
    return out;
}

std::optional<std::string> SimPasteboard::data(std::size_t item, const std::string& type, Millis timeout) {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        // The timeout is only recorded; no read waits for it.
        timeouts_.push_back(timeout);
        hook = readHook_;
    }
    // Runs unlocked because the hook may replace the content through setItems(), which takes the
    // same mutex.
    if (hook) hook();
    std::lock_guard lock(mutex_);
    // Checked after the hook, against the content as it is now: if the hook cut two items down to
    // one, a read of item 1 gives nothing.
    if (item >= items_.size() || unavailable_.count(type)) return std::nullopt;
    for (const auto& [t, bytes] : items_[item])
        if (t == type) return bytes;
    return std::nullopt;
}

std::optional<std::string> SimPasteboard::string() {
    std::lock_guard lock(mutex_);
    for (const auto& item : items_)
        for (const auto& [t, bytes] : item)
            if (t == kTextType) return bytes;
    return std::nullopt;
}

bool SimPasteboard::writeConcealedText(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (writesFail_) return false;
    // One item with two types, so the concealed marker travels with the text it describes.
    items_ = {{{kTextType, text}, {kConcealedType, kConcealedValue}}};
    newContent();
    return true;
}

bool SimPasteboard::replaceItems(const std::vector<PasteboardItem>& items) {
    std::lock_guard lock(mutex_);
    if (writesFail_) return false;
    items_ = items;
    newContent();
    return true;
}

bool SimPasteboard::writeConcealedPrimarySelection(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (writesFail_) return false;
    // The primary selection is apart from the clipboard: writing it neither moves the change
    // counter nor clears which clients have asked.
    primary_ = {{kTextType, text}, {kConcealedType, kConcealedValue}};
    return true;
}

void SimPasteboard::setItems(std::vector<PasteboardItem> items) {
    std::lock_guard lock(mutex_);
    items_ = std::move(items);
    newContent();
}

std::vector<PasteboardItem> SimPasteboard::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

void SimPasteboard::setUnavailableType(const std::string& type) {
    std::lock_guard lock(mutex_);
    unavailable_.insert(type);
}

void SimPasteboard::onDataRead(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    readHook_ = std::move(hook);
}

void SimPasteboard::setWritesFail(bool fail) {
    std::lock_guard lock(mutex_);
    writesFail_ = fail;
}

std::vector<Millis> SimPasteboard::readTimeouts() const {
    std::lock_guard lock(mutex_);
    return timeouts_;
}

void SimPasteboard::setPrimarySelection(PasteboardItem item) {
    std::lock_guard lock(mutex_);
    primary_ = std::move(item);
}

PasteboardItem SimPasteboard::primarySelection() const {
    std::lock_guard lock(mutex_);
    return primary_;
}

// One wait for a request: told once, unless its handle was dropped first.
struct SimPasteboard::Waiter {
    std::uint64_t window = 0;
    AskedHandler handler;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    ScheduledTask limit;
    bool told = false;

    // Both the time limit and a client's request can reach the same waiter; this check lets only
    // the first of them through.
    bool pending() const { return !told && !cancelled->load(); }
    void tell(bool asked) {
        if (!pending()) return;
        // Set before the handler runs, so a handler that causes another tell for this waiter isn't
        // called twice.
        told = true;
        limit.cancel();
        handler(asked);
    }
};

ScheduledTask SimPasteboard::whenAskedByClientOf(std::uint64_t window, Millis limit, AskedHandler asked) {
    auto waiter = std::make_shared<Waiter>();
    waiter->window = window;
    waiter->handler = std::move(asked);
    // Shares the cancelled flag with the waiter, which is how the returned handle silences a wait
    // without searching waiters_.
    ScheduledTask handle(waiter->cancelled);
    bool already = false;
    {
        std::lock_guard lock(mutex_);
        waits_.emplace_back(window, limit);
        // Looking for an earlier request and queueing the waiter happen under one lock. A client
        // asking at the same time is either seen here or finds the waiter in the list, so its
        // request is not missed.
        already = asked_.count(window) > 0;
        if (!already && window != 0) waiters_.push_back(waiter);
    }
    if (already || window == 0) {
        // Posted instead of called directly, so the handler does not run inside this call.
        MainQueue::shared().post([waiter, already] { waiter->tell(already); });
        return handle;
    }
    waiter->limit = MainQueue::shared().postAfter(limit, [waiter] { waiter->tell(false); });
    return handle;
}

// Waits that ran out or were cancelled stay in waiters_ until their client asks, so the list's
// size would count too many.
std::size_t SimPasteboard::pendingRequestWaits() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(waiters_.begin(), waiters_.end(), [](const auto& w) { return w->pending(); }));
}

// Matching waiters leave the list under the lock and are told after it is released. With waits for
// windows 7, 9 and 7, a request by 7 tells two and leaves the one for 9.
void SimPasteboard::tellAsked(std::uint64_t window) {
    std::vector<std::shared_ptr<Waiter>> asking;
    {
        std::lock_guard lock(mutex_);
        for (auto it = waiters_.begin(); it != waiters_.end();) {
            if ((*it)->window == window) {
                asking.push_back(*it);
                it = waiters_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& waiter : asking) waiter->tell(true);
}

std::optional<bool> SimPasteboard::textFetchedByClientOf(std::uint64_t window) {
    if (window == 0) return std::nullopt;
    std::lock_guard lock(mutex_);
    return fetched_.count(window) > 0;
}

// Takes effect from the next write on; the present content is not marked as asked for.
void SimPasteboard::askOnEveryWrite(std::uint64_t window) {
    std::lock_guard lock(mutex_);
    askOnWrite_.insert(window);
}

void SimPasteboard::askFor(std::uint64_t window) {
    {
        std::lock_guard lock(mutex_);
        asked_.insert(window);
    }
    tellAsked(window);
}

void SimPasteboard::fetchText(std::uint64_t window) {
    {
        std::lock_guard lock(mutex_);
        // A fetch counts as a request too, so it also ends waits that only look for asking.
        asked_.insert(window);
        fetched_.insert(window);
    }
    tellAsked(window);
}

std::vector<std::pair<std::uint64_t, Millis>> SimPasteboard::requestWaits() const {
    std::lock_guard lock(mutex_);
    return waits_;
}

void SimPasteboard::newContent() {
    ++count_;
    // Replaces the set instead of adding to it: with 7 asking on every write and 7 and 9 recorded,
    // only 7 remains for the new content.
    asked_ = askOnWrite_;
    fetched_.clear();
}

}  // namespace quillon::platform::sim
