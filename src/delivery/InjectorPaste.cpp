// The clipboard route: paste, then watch the field and give the user's clipboard back once
// the field shows the whole pasted text.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "base/Clock.h"
#include "base/Dispatch.h"
#include "base/Text.h"
#include "delivery/Injector.h"
#include "delivery/StandardErrorLine.h"
#include "delivery/UnreadPaste.h"
#include "platform/Pasteboard.h"
#include "platform/TerminalApplications.h"
#include "platform/Workspace.h"

namespace quillon::Injector {

namespace {

// Whether a value read from the field shows the pasted text.
using FieldShows = std::function<bool(std::string_view value)>;

struct Verification {
    std::shared_ptr<PasteboardLease> lease;
    TargetSnapshot target;
    FieldShows shows;
    MonoTime watchEnds;
    MonoTime lateWatchEnds;
    PasteUnseen unseen;
    bool late = false;  // the watch's time is up and the user was told
    // Tells the user at the watch's end, should a look still be under way then; dropped with the watch.
    ScheduledTask timeUp{};
};

void scheduleCheck(std::shared_ptr<Verification> v, Millis delay);

// How often `text` stands on a terminal's screen, line ends left out on both sides: a line
// longer than the terminal is wide wraps there.
std::size_t occurrencesOnScreen(std::string_view screen, std::string_view text) {
    const auto unwrapped = [](std::string_view s) {
        std::string out = presentedText(s);
        out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
        return out;
    };
    const std::string haystack = unwrapped(screen), needle = unwrapped(text);
    if (needle.empty()) return 0;
    std::size_t count = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size()))
        ++count;
    return count;
}

// What tells that the field shows `text` once pasted over what it holds now; nothing when
// nothing can. A terminal's text is its screen: the text lands at the prompt and the screen may
// scroll, so it counts as shown once the screen holds it once more than now.
FieldShows fieldShowing(const std::string& text, const TargetSnapshot& target) {
    if (!target.focusedElement) return nullptr;
    const bool terminal = isTerminalTarget(target);
    if (!terminal && !target.selectedRange) return nullptr;
    const auto current = axValue(*target.focusedElement);
    if (!current) return nullptr;
    if (terminal) {
        const std::size_t before = occurrencesOnScreen(*current, text);
        return [text, before](std::string_view value) { return occurrencesOnScreen(value, text) > before; };
    }
    auto expected = expectedValueAfterInsert(text, *current, *target.selectedRange);
    if (!expected) return nullptr;
    return [expected = std::move(*expected)](std::string_view value) { return presentsSameText(value, expected); };
}

// The watch ends and the field never showed the text. The user's clipboard is not given back
// now: the text stays there, for the user to paste should it not have landed, and the user is
// told so, as after a paste nobody could watch, while the clipboard still holds it.
void endUnseen(const Verification& v, const char* reason) {
    if (v.unseen) return v.unseen({reason, v.lease->ownsPasteboard()});
    writeStandardErrorLine(std::string("[paste] watch_ended_unseen=true reason=") + reason);
}

// The watch's time is up without the field showing the text: the user is told now, whether or not
// a look is under way.
void endFirstWatch(Verification& v) {
    if (v.late) return;
    v.late = true;
    endUnseen(v, v.lease->ownsPasteboard() ? "time_spent" : "clipboard_changed");
}

void restoreLanded(const Verification& v) {
    if (!v.lease->restore(true)) return writeStandardErrorLine("[inject] 剪贴板未能恢复");
    if (v.late) writeStandardErrorLine("[paste] landed_after_watch=true clipboard_restored=true");
}

// The watch ends for `reason` without the field showing the text: within its time the user is
// told; after it the user was told already.
void endWatch(const Verification& v, const char* reason) {
    if (v.late) return writeStandardErrorLine(std::string("[paste] late_watch_ended reason=") + reason);
    endUnseen(v, reason);
}

// What one look at the watched field found: whether it shows the whole text, and why the watch
// ends when it does (nothing: look again).
struct Look {
    bool shows = false;
    const char* endReason = nullptr;
};

Look judge(const Verification& v, const platform::FieldLook& found) {
    using platform::AccessibilityStatus;
    switch (found.focus.status) {
        case AccessibilityStatus::success: break;
        // Right after the paste the target is busy fetching the clipboard from this very process,
        // and a stopped target answers nothing: a focus read it did not answer in time means
        // "busy", not "gone". A menu of its own gives the focus back when it closes.
        case AccessibilityStatus::cannotComplete:
        case AccessibilityStatus::menuHasFocus: return {};
        default: return {false, "focus_lost"};
    }
    if (found.focus.element != v.target.focusedElement) return {false, "other_element"};
    return {found.value && v.shows(*found.value), nullptr};
}

void lookedAtField(const std::shared_ptr<Verification>& v, const platform::FieldLook& found) {
    const Look look = judge(*v, found);
    if (look.shows) return restoreLanded(*v);
    if (look.endReason) return endWatch(*v, look.endReason);
    scheduleCheck(v, v->late ? kLateWatchInterval : kVerifyInterval);
}

// One look at the field, every kVerifyInterval until kVerifyWatch after the paste keys. Then the
// user is told where the text is, and a paste that lands late (a busy or stopped target) is still
// looked for, more slowly, until kLateWatch. The user's clipboard comes back only once the field
// shows the whole text: a target that fetched the text may still drop it, or keep only part of
// it, and the text then stays on the clipboard for the user to paste, as the notice says. A
// clipboard changed since is left alone. The look runs without this thread waiting for the
// target, and the next one is asked for only once it has answered: a stopped target holds one
// look and nothing else.
void runCheck(const std::shared_ptr<Verification>& v) {
    if (!v->lease->ownsPasteboard()) {
        if (!v->late) endUnseen(*v, "clipboard_changed");
        return;
    }
    const MonoTime now = Clock::shared().now();
    if (now >= v->watchEnds) endFirstWatch(*v);
    if (v->late && now >= v->lateWatchEnds) return writeStandardErrorLine("[paste] late_watch_ended reason=time_spent");
    const auto front = platform::workspace().frontmostApplication();
    if (!front || front->pid != v->target.appPID) return endWatch(*v, "front_changed");
    platform::accessibility().lookAtFocusedField(v->target.appPID, *v->target.focusedElement,
                                                 [v](const platform::FieldLook& found) { lookedAtField(v, found); });
}

void scheduleCheck(std::shared_ptr<Verification> v, Millis delay) {
    // Each check owns the next one's data; nothing else needs to cancel them.
    MainQueue::shared().postAfter(delay, [v = std::move(v)] { runCheck(v); }).release();
}

// Starts the watch of a paste whose keys have just gone out; how the paste went.
PasteOutcome watchPaste(const std::string& text, const TargetSnapshot& target, std::shared_ptr<PasteboardLease> lease,
                        FieldShows shows, PasteUnseen unseen) {
    if (!lease || !shows) return PasteOutcome::unwatched;
    lease->markOwned(text, platform::pasteboard().changeCount());
    const MonoTime pasted = Clock::shared().now();
    // A target asked over the accessibility bus while it fetches the clipboard answers late, and
    // Firefox then drops the paste: the first look comes once that fetch is over.
    auto v = std::make_shared<Verification>(Verification{
        std::move(lease), target, std::move(shows), pasted + kVerifyWatch, pasted + kLateWatch, std::move(unseen)});
    // A look the target leaves unanswered may still be under way when the watch's time is up.
    v->timeUp = MainQueue::shared().postAfter(kVerifyWatch, [weak = std::weak_ptr<Verification>(v)] {
        if (auto watched = weak.lock()) endFirstWatch(*watched);
    });
    scheduleCheck(std::move(v), kFirstVerifyDelay);
    return PasteOutcome::watched;
}

// A paste whose text is on the clipboard and whose keys wait for the target's question to the
// new owner (GNOME Terminal drops a paste key that comes before its answer). The main queue
// resumes it; the user may have moved on meanwhile, so the keys still go out only while the
// window captured is in front, its captured field has the focus and the user has done nothing
// since. `wait`: the delivery's, or, when it gave none, the one its checks before the wait used.
class NewOwnerWait final : public PendingDelivery::Step, public std::enable_shared_from_this<NewOwnerWait> {
public:
    NewOwnerWait(std::string text, TargetSnapshot target, TargetWait* wait, const TargetWait& checksSoFar,
                 std::shared_ptr<PasteboardLease> lease, FieldShows shows, PasteUnseen unseen, PasteDone done)
        : text_(std::move(text)),
          target_(std::move(target)),
          ownWait_(checksSoFar),
          wait_(wait ? wait : &ownWait_),
          lease_(std::move(lease)),
          shows_(std::move(shows)),
          unseen_(std::move(unseen)),
          done_(std::move(done)) {}

    void start() {
        began_ = Clock::shared().now();
        asked_ = platform::pasteboard().whenAskedByClientOf(
            target_.window, kNewOwnerAskWait, [self = shared_from_this()](bool asked) { self->resume(asked); });
    }
    bool waiting() const override { return !finished_; }
    void abandon() override {
        if (finished_) return;
        asked_.cancel();
        const bool restored = lease_ && lease_->restore(true);
        writeStandardErrorLine(std::string("[paste] wait_abandoned=true keys_posted=false clipboard_restored=") +
                               (restored ? "true" : "false"));
        finish(PasteOutcome::abandoned);
    }

private:
    void resume(bool asked) {
        if (finished_) return;
        if (!asked) {
            const auto waited = std::chrono::duration_cast<Millis>(Clock::shared().now() - began_);
            writeStandardErrorLine("[paste] target_never_asked_new_owner=true waited_ms=" +
                                   std::to_string(waited.count()));
        }
        // Its focus is read again, asked or not, so that keys never go to another of its tabs: one
        // closed during the wait leaves another tab of the same window in front, and a terminal that
        // never asked (slow under load, or reached over TCP) says nothing of which. A target that
        // has just asked answers at once; one that did not is waited for only within what is left
        // of the delivery's bound, and one silent past it gets no keys.
        const bool may = mayPostKeys(target_) && isTargetStillFocused(target_, wait_);
        if (!may || !platform::keyPoster().postPasteShortcut(pasteKeyOf(target_)))
            return finish(PasteOutcome::notDispatched);
        notePasteSent(text_, target_);
        finish(watchPaste(text_, target_, std::move(lease_), std::move(shows_), std::move(unseen_)));
    }
    void finish(PasteOutcome outcome) {
        finished_ = true;
        // Told last: the completion may end the session that holds this wait.
        PasteDone done = std::move(done_);
        done(outcome);
    }

    std::string text_;
    TargetSnapshot target_;
    TargetWait ownWait_;
    TargetWait* wait_;
    std::shared_ptr<PasteboardLease> lease_;
    FieldShows shows_;
    PasteUnseen unseen_;
    PasteDone done_;
    ScheduledTask asked_;
    MonoTime began_{};
    bool finished_ = false;
};

}  // namespace

std::optional<std::string> expectedValueAfterInsert(std::string_view text, std::string_view current,
                                                    const platform::TextRange& range) {
    const auto n = static_cast<std::int64_t>(text::utf16Length(current));
    if (range.location < 0 || range.length < 0 || range.location > n) return std::nullopt;
    if (n > static_cast<std::int64_t>(kMaxVerifiedValueUnits) || range.length > n - range.location) return std::nullopt;
    // A range that splits a surrogate pair gives nothing: no field can show half a character.
    auto result = text::replaceUtf16Range(current, static_cast<std::size_t>(range.location),
                                          static_cast<std::size_t>(range.length), text);
    if (!result || *result == current) return std::nullopt;
    return result;
}

bool writeAndPaste(const std::string& text, platform::PasteKey key) {
    if (!platform::pasteboard().writeConcealedText(text)) return false;
    return platform::keyPoster().postPasteShortcut(key);
}

bool paste(const std::string& text, platform::PasteKey key) {
    if (platform::accessibility().isTrusted()) return writeAndPaste(text, key);
    if (!copyToClipboard(text))
        writeStandardErrorLine("[inject] 剪贴板写入失败");
    else
        writeStandardErrorLine("[inject] 未授予辅助功能权限，已复制到剪贴板，请手动 Ctrl+V。");
    return false;
}

PasteOutcome pasteAndVerify(const std::string& text, const TargetSnapshot& target, TargetWait* wait, PasteUnseen unseen,
                            PasteDone done, PendingDelivery* pending) {
    assertMainThread();
    // Every way that does not wait tells the completion before it returns.
    const auto finished = [&done](PasteOutcome outcome) {
        if (done) done(outcome);
        return outcome;
    };
    // A terminal whose key is not known gets none: any key could reach its shell as a control character.
    const platform::PasteKey key = pasteKeyOf(target);
    if (!platform::pastesClipboard(key)) return finished(PasteOutcome::notDispatched);
    TargetWait own;
    TargetWait& delivery = wait ? *wait : own;
    if (!isTargetUnchanged(target, &delivery)) return finished(PasteOutcome::notDispatched);
    FieldShows shows = fieldShowing(text, target);
    auto& board = platform::pasteboard();
    auto lease = PasteboardLease::create(board);
    if (!isTargetStillFocused(target, &delivery)) return finished(PasteOutcome::notDispatched);
    if (!mayPostKeys(target)) return finished(PasteOutcome::notDispatched);
    const bool asksFirst = platform::accessibility().isTrusted() &&
                           platform::asksNewClipboardOwner(target.bundleIdentifier.value_or(""), target.appName);
    if (!asksFirst) {
        if (!paste(text, key)) return finished(PasteOutcome::notDispatched);
        notePasteSent(text, target);
        return finished(watchPaste(text, target, std::move(lease), std::move(shows), std::move(unseen)));
    }
    if (!board.writeConcealedText(text)) return finished(PasteOutcome::notDispatched);
    // Marked before the wait, so that a wait ended early can give the user's clipboard back.
    if (lease) lease->markOwned(text, board.changeCount());
    if (!done) done = [](PasteOutcome) {};
    auto step = std::make_shared<NewOwnerWait>(text, target, wait, delivery, std::move(lease), std::move(shows),
                                               std::move(unseen), std::move(done));
    step->start();
    if (pending) *pending = PendingDelivery(step);
    return PasteOutcome::waiting;
}

}  // namespace quillon::Injector
