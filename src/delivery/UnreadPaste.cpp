#include "delivery/UnreadPaste.h"

#include <optional>

#include "base/Clock.h"
#include "base/Dispatch.h"
#include "delivery/Injector.h"
#include "platform/KeyPoster.h"
#include "platform/Pasteboard.h"

namespace quillon::Injector {

namespace {

struct SentPaste {
    const platform::Pasteboard* board = nullptr;  // compared only: a paste on another board is not this one
    std::int32_t pid = 0;
    std::uint64_t window = 0;  // the window the keys went to
    std::string text;
    std::int64_t changeCount = 0;
    MonoTime sentAt{};
};

std::optional<SentPaste>& lastPaste() {
    static std::optional<SentPaste> paste;
    return paste;
}

}  // namespace

void notePasteSent(const std::string& text, const TargetSnapshot& target) {
    assertMainThread();
    if (!platform::hasPasteboard()) return;
    auto& board = platform::pasteboard();
    lastPaste() = SentPaste{&board, target.appPID, target.window, text, board.changeCount(), Clock::shared().now()};
}

bool previousPasteUnread(const TargetSnapshot& target) {
    assertMainThread();
    auto& paste = lastPaste();
    if (!paste || !platform::hasPasteboard()) return false;
    auto& board = platform::pasteboard();
    // A clipboard changed since (the user's given back, another copy) no longer holds the text:
    // nothing is left to protect. Past the late watch the text is the user's to paste, as the
    // notice said, and a window that never tells who fetched it holds no dictation for ever.
    const bool standing = paste->board == &board && board.changeCount() == paste->changeCount &&
                          Clock::shared().now() - paste->sentAt < kLateWatch && board.string() == paste->text;
    if (!standing) {
        paste.reset();
        return false;
    }
    if (paste->pid != target.appPID) return false;
    // Only the X client that made the pasted window proves that window read the text; where that
    // cannot be told, nothing proves it has not, and no dictation is held on a guess.
    const auto fetched = board.textFetchedByClientOf(paste->window);
    return fetched.has_value() && !*fetched;
}

bool typedTextUnread(const TargetSnapshot& target) {
    assertMainThread();
    return target.window != 0 && platform::hasKeyPoster() && platform::keyPoster().typedTextUnread(target.window);
}

}  // namespace quillon::Injector
