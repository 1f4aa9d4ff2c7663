#pragma once
// Records the key events and paste shortcuts the program posts; a test may answer them.
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "platform/KeyPoster.h"

namespace quillon::platform::sim {

class SimKeyPoster final : public KeyPoster {
public:
    struct Posting {
        std::vector<UnicodeKeyEvent> events;
        std::int32_t pid = 0;
    };

    Outcome postUnicodeEvents(const std::vector<UnicodeKeyEvent>& events, std::int32_t pid) override {
        std::lock_guard lock(mutex_);
        if (typingOutcome_ == Outcome::posted) postings_.push_back({events, pid});
        return typingOutcome_;
    }
    bool typedTextUnread(std::uint64_t window) override {
        std::lock_guard lock(mutex_);
        return unreadWindows_.count(window) != 0;
    }
    bool postPasteShortcut(PasteKey key) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            if (!pasteSucceeds_ || !pastesClipboard(key)) return false;
            ++pastes_;
            pasteKeys_.push_back(key);
            hook = onPaste_;
        }
        if (hook) hook();
        return true;
    }

    // Control interface (tests only).
    void setTypingOutcome(Outcome outcome) {
        std::lock_guard lock(mutex_);
        typingOutcome_ = outcome;
    }
    void setPasteSucceeds(bool succeeds) {
        std::lock_guard lock(mutex_);
        pasteSucceeds_ = succeeds;
    }
    // Whether `window` has shown that it read the text typed into it (a ping answered).
    void setTypedTextRead(std::uint64_t window, bool read) {
        std::lock_guard lock(mutex_);
        if (read)
            unreadWindows_.erase(window);
        else
            unreadWindows_.insert(window);
    }
    // Runs after each posted paste shortcut (the "target application" reacting to it).
    void onPaste(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        onPaste_ = std::move(hook);
    }
    std::vector<Posting> postings() const {
        std::lock_guard lock(mutex_);
        return postings_;
    }
    int pasteCount() const {
        std::lock_guard lock(mutex_);
        return pastes_;
    }
    // The keys of the posted paste shortcuts, in order.
    std::vector<PasteKey> pasteKeys() const {
        std::lock_guard lock(mutex_);
        return pasteKeys_;
    }

private:
    mutable std::mutex mutex_;
    Outcome typingOutcome_ = Outcome::posted;
    bool pasteSucceeds_ = true;
    std::function<void()> onPaste_;
    std::vector<Posting> postings_;
    int pastes_ = 0;
    std::vector<PasteKey> pasteKeys_;
    std::set<std::uint64_t> unreadWindows_;
};

}  // namespace quillon::platform::sim
