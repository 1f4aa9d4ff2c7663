// The clipboard route: paste, then watch the field and give the user's clipboard back once
// the field shows the pasted text.
#include <memory>

#include "base/Dispatch.h"
#include "base/Text.h"
#include "delivery/Injector.h"
#include "delivery/StandardErrorLine.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"

namespace quillon::Injector {

namespace {

struct Verification {
    std::shared_ptr<PasteboardLease> lease;
    TargetSnapshot target;
    std::string expected;
    PasteUnseen unseen;
};

void scheduleCheck(std::shared_ptr<const Verification> v, std::optional<int> budget);

// The watch ends and the field never showed the text. The user's clipboard is not given back:
// the text stays there, for the user to paste should it not have landed, and the user is told
// so, as after a paste nobody could watch. A clipboard that no longer holds the text has
// nothing to tell about.
void endUnseen(const Verification& v, const char* reason) {
    writeStandardErrorLine(std::string("[paste] watch_ended_unseen=true reason=") + reason);
    if (v.unseen && v.lease->ownsPasteboard()) v.unseen();
}

// One look at the field. The first check has no budget; later ones count down from 60, so
// the field is read at most 60 times.
void runCheck(const std::shared_ptr<const Verification>& v, std::optional<int> budget) {
    if (!v->lease->ownsPasteboard()) return endUnseen(*v, "clipboard_changed");
    if (budget && *budget - 1 <= 0) return endUnseen(*v, "budget_spent");
    const auto front = platform::workspace().frontmostApplication();
    if (!front || front->pid != v->target.appPID) return endUnseen(*v, "front_changed");
    if (!v->target.focusedElement) return;
    bool unanswered = false;
    const auto element = focusedElement(v->target.appPID, &unanswered);
    if (!element) {
        // Right after the paste the target is busy fetching the clipboard from this very
        // process; a focus read it did not answer in time means "busy", not "gone".
        if (unanswered) return scheduleCheck(v, budget ? *budget - 1 : kVerifyBudget);
        return endUnseen(*v, "focus_lost");
    }
    if (!(*element == *v->target.focusedElement)) return endUnseen(*v, "other_element");
    const auto value = axValue(*element);
    if (value && presentsSameText(*value, v->expected)) {
        if (!v->lease->restore(true)) writeStandardErrorLine("[inject] 剪贴板未能恢复");
        return;
    }
    scheduleCheck(v, budget ? *budget - 1 : kVerifyBudget);
}

void scheduleCheck(std::shared_ptr<const Verification> v, std::optional<int> budget) {
    // A look at the field waits for the target's answer on this thread, which is also the one
    // that hands the target the clipboard: looking while the target still fetches it stalls
    // both, and Firefox then drops the paste. The first look comes once that fetch is over.
    const Millis delay = budget ? kVerifyInterval : kFirstVerifyDelay;
    // Each check owns the next one's data; nothing else needs to cancel them.
    MainQueue::shared().postAfter(delay, [v = std::move(v), budget] { runCheck(v, budget); }).release();
}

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

bool writeAndPaste(const std::string& text) {
    if (!platform::pasteboard().writeConcealedText(text)) return false;
    return platform::keyPoster().postPasteShortcut();
}

bool paste(const std::string& text) {
    if (platform::accessibility().isTrusted()) return writeAndPaste(text);
    if (!copyToClipboard(text))
        writeStandardErrorLine("[inject] 剪贴板写入失败");
    else
        writeStandardErrorLine("[inject] 未授予辅助功能权限，已复制到剪贴板，请手动 Ctrl+V。");
    return false;
}

PasteOutcome pasteAndVerify(const std::string& text, const TargetSnapshot& target, TargetWait* wait,
                            PasteUnseen unseen) {
    assertMainThread();
    TargetWait own;
    TargetWait& delivery = wait ? *wait : own;
    if (!isTargetUnchanged(target, &delivery)) return PasteOutcome::notDispatched;
    std::optional<std::string> expected;
    if (target.focusedElement && target.selectedRange) {
        if (const auto current = axValue(*target.focusedElement))
            expected = expectedValueAfterInsert(text, *current, *target.selectedRange);
    }
    auto& board = platform::pasteboard();
    auto lease = PasteboardLease::create(board);
    if (!isTargetStillFocused(target, &delivery)) return PasteOutcome::notDispatched;
    if (!mayPostKeys(target)) return PasteOutcome::notDispatched;
    if (!paste(text)) return PasteOutcome::notDispatched;
    if (!lease || !expected) return PasteOutcome::unwatched;
    lease->markOwned(text, board.changeCount());
    scheduleCheck(
        std::make_shared<const Verification>(Verification{std::move(lease), target, *expected, std::move(unseen)}),
        std::nullopt);
    return PasteOutcome::watched;
}

}  // namespace quillon::Injector
