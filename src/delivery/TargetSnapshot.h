#pragma once
// Where a session's final text must go: the front application at the session's start and,
// when it could be read, its focused element with the selection.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Accessibility.h"

namespace quillon::Injector {

struct TargetSnapshot {
    std::int32_t appPID = 0;
    std::string appName;  // empty when the application has none
    // The optional fields are braced so that designated initializers may leave them out.
    std::optional<std::string> bundleIdentifier{};
    std::optional<platform::AccessibleElement> focusedElement{};
    std::optional<platform::TextRange> selectedRange{};  // UTF-16 units
    bool appLevelOnly = false;                           // only the application is known
    bool webEditorUnicode = false;                       // a text area in a web area of a listed host
    // platform::UserInputCount at the capture: a key or click of the user's since then may have
    // moved the focus where keys would land.
    std::uint64_t userInputMark = 0;
    // The front window at the capture (RunningApplication::window); 0 when it could not be named.
    std::uint64_t window = 0;
    // The focused element's role at the capture ("terminal" for a terminal's screen); nothing when unread.
    std::optional<std::string> focusedRole{};
    // The front application's process held a pseudo-terminal master at the capture
    // (RunningApplication::holdsPseudoTerminal).
    bool holdsPseudoTerminal = false;
};

}  // namespace quillon::Injector
