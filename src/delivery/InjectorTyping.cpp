// The direct routes (Unicode typing, accessibility insertion) and copy only.
#include <algorithm>
#include <thread>

#include "base/Dispatch.h"
#include "base/Text.h"
#include "delivery/Injector.h"
#include "platform/Pasteboard.h"

namespace quillon::Injector {

namespace {

bool contains(const std::vector<std::string>& list, const std::optional<std::string>& value) {
    return value && std::find(list.begin(), list.end(), *value) != list.end();
}

bool isControlUnit(char16_t unit) {
    // Surrogates lie far above both ranges, so testing code units tests the scalars.
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
}

// A line end: CR, LF and NEL, and U+2028 and U+2029, which are no control characters yet end a line.
bool isLineEndUnit(char16_t unit) {
    return unit == u'\n' || unit == u'\r' || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

// What an insertion did to the field, judged by what it shows: `expected` once the text stands
// there; nothing while the field stays as `before`, so it may be written another way; the value
// read otherwise (changed in some other way, or unreadable). An application may apply the edit
// a moment after it answered the call, so an unchanged field is looked at a few times.
DirectResult insertionOutcome(const platform::AccessibleElement& element, const std::string& before,
                              const std::string& expected) {
    const std::string unchanged = presentedText(before);
    for (int look = 1;; ++look) {
        const auto value = axValue(element);
        if (!value) return DirectResult::submitted;
        if (presentsSameText(*value, expected)) return DirectResult::shown;
        if (presentedText(*value) != unchanged) return DirectResult::submitted;
        if (look >= kInsertionLooks) return DirectResult::ignored;
        std::this_thread::sleep_for(kInsertionLookInterval);
    }
}

// What a route reports when its check refused the target before anything was written: a target
// seen changed leaves the delivery uncertain. One that stayed silent, or behind its menu, past
// the delivery's bound is only waited for no longer: notAttempted, and the next route's check
// refuses it at once, so the delivery ends in copy only.
DirectResult afterFailedCheck(const TargetWait& wait) {
    return wait.gaveUp() ? DirectResult::notAttempted : DirectResult::uncertain;
}

}  // namespace

bool prefersUnicodeTyping(const std::optional<TargetSnapshot>& target) {
    if (!target) return false;
    return target->webEditorUnicode || contains(kUnicodeTypingApps, target->bundleIdentifier);
}

bool containsControlCharacter(std::string_view text) {
    const auto units = text::toUtf16(text);
    return std::any_of(units.begin(), units.end(), isControlUnit);
}

TerminalControls terminalControls(std::string_view text) {
    auto found = TerminalControls::none;
    for (const char16_t unit : text::toUtf16(text)) {
        if (isLineEndUnit(unit)) {
            found = TerminalControls::lineBreaks;
        } else if (isControlUnit(unit)) {
            return TerminalControls::other;
        }
    }
    return found;
}

std::optional<std::vector<std::string>> unicodeChunks(std::string_view text) {
    if (text.empty() || text::utf16Length(text) > kMaxTypedUnits) return std::nullopt;
    std::vector<std::string> chunks;
    std::string current;
    std::size_t currentUnits = 0;
    for (auto& character : text::characters(text)) {
        const std::size_t units = text::utf16Length(character);
        if (units > kMaxChunkUnits || containsControlCharacter(character)) return std::nullopt;
        if (currentUnits + units > kMaxChunkUnits) {
            chunks.push_back(std::move(current));
            current.clear();
            currentUnits = 0;
        }
        current += character;
        currentUnits += units;
    }
    if (!current.empty()) chunks.push_back(std::move(current));
    return chunks;
}

std::optional<std::vector<platform::UnicodeKeyEvent>> makeUnicodeEvents(std::string_view text) {
    auto chunks = unicodeChunks(text);
    if (!chunks) return std::nullopt;
    std::vector<platform::UnicodeKeyEvent> events;
    events.reserve(chunks->size() * 2);
    for (auto& chunk : *chunks) {
        events.push_back({platform::UnicodeKeyEvent::Type::keyDown, chunk, 0});
        events.push_back({platform::UnicodeKeyEvent::Type::keyUp, std::move(chunk), 0});
    }
    return events;
}

DirectResult typeUnicode(const std::string& text, const TargetSnapshot& target, TargetWait* wait) {
    assertMainThread();
    const auto events = makeUnicodeEvents(text);
    if (!events) return DirectResult::notAttempted;
    TargetWait own;
    TargetWait& delivery = wait ? *wait : own;
    // The delivery decision has just checked the whole target; the keys go to the focused
    // window, so what matters now is only that it is still the target's.
    if (!isTargetStillFocused(target, &delivery)) return afterFailedCheck(delivery);
    // Nothing was typed yet: the next route checks the target again itself, and refuses keys too.
    if (!mayPostKeys(target)) return DirectResult::notAttempted;
    switch (platform::keyPoster().postUnicodeEvents(*events, target.appPID)) {
        case platform::KeyPoster::Outcome::posted: return DirectResult::submitted;
        case platform::KeyPoster::Outcome::notPosted:
            // Nothing reached the target; the next route checks the target again itself.
            return DirectResult::notAttempted;
        case platform::KeyPoster::Outcome::interrupted: break;
    }
    return DirectResult::uncertain;
}

DirectResult insertViaAccessibility(const std::string& text, const TargetSnapshot& target, TargetWait* wait) {
    assertMainThread();
    if (contains(kUnicodeTypingApps, target.bundleIdentifier)) return DirectResult::notAttempted;
    if (target.webEditorUnicode || target.appLevelOnly) return DirectResult::notAttempted;
    if (!target.focusedElement || !target.selectedRange) return DirectResult::notAttempted;
    TargetWait own;
    TargetWait& delivery = wait ? *wait : own;
    // The delivery decision has just checked the whole target, selection included, and the text
    // replaces that selection; each further look costs calls into the target, so only the focus
    // is looked at again.
    if (!isTargetStillFocused(target, &delivery)) return DirectResult::notAttempted;
    auto& ax = platform::accessibility();
    const auto settable = ax.isSelectedTextSettable(*target.focusedElement);
    if (!settable || !*settable) return DirectResult::notAttempted;
    // The value before the write is what tells an insertion that changed nothing; a field that
    // cannot be read is written as before, unseen.
    const auto before = ax.value(*target.focusedElement);
    const auto expected = before ? expectedValueAfterInsert(text, *before, *target.selectedRange) : std::nullopt;
    if (!isTargetStillFocused(target, &delivery)) return afterFailedCheck(delivery);
    if (!ax.replaceText(*target.focusedElement, *target.selectedRange, text)) return DirectResult::uncertain;
    if (!expected) return DirectResult::submitted;
    return insertionOutcome(*target.focusedElement, *before, *expected);
}

bool copyToClipboard(const std::string& text) {
    return platform::pasteboard().writeConcealedText(text);
}

bool copyToPrimarySelection(const std::string& text) {
    return platform::pasteboard().writeConcealedPrimarySelection(text);
}

}  // namespace quillon::Injector
