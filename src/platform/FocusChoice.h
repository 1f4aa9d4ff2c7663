#pragma once
// Which of several elements that all say they have the keyboard focus really has it. Qt 5
// marks a focused widget's frames, its document tab and every widget that hands its focus to it
// (KDE's status bar buttons) as focused too, and a hidden page keeps the state it had; only one
// of them takes what is typed or pasted.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quillon::platform {

// What is known of one element that says it is focused.
struct FocusCandidate {
    bool showing = false;         // on screen: a hidden element cannot take keys
    bool windowActive = false;    // its window is the active one
    bool editableText = false;    // it has text and may be edited
    int depth = 0;                // levels below its window
    std::uint64_t announced = 0;  // order of the focus event that named it; 0 when none did
};

// The index of the candidate that has the focus: only one on screen counts; among those, one
// in the active window, then editable text, then the deepest (a field inside a focused frame),
// then the one a focus event named last. Nothing when no candidate is on screen.
std::optional<std::size_t> chooseFocused(std::span<const FocusCandidate> candidates);

}  // namespace quillon::platform
