// The choice among several elements that all say they have the keyboard focus, as Qt 5 and
// KDE's editor report them: frames, tabs and buttons beside the one field that takes the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/FocusChoice.h"

namespace quillon::platform {
namespace {

// A shown element in the active window, neither editable nor named by an event.
FocusCandidate shown(int depth) {
    return {.showing = true, .windowActive = true, .depth = depth};
}
FocusCandidate field(int depth) {
    auto c = shown(depth);
    c.editableText = true;
    return c;
}
FocusCandidate hidden(FocusCandidate c) {
    c.showing = false;
    return c;
}
FocusCandidate inInactiveWindow(FocusCandidate c) {
    c.windowActive = false;
    return c;
}
FocusCandidate announced(FocusCandidate c, std::uint64_t order) {
    c.announced = order;
    return c;
}

TEST(FocusChoice, TheFieldThatTakesTheTextIsChosenAmongEverythingThatClaimsTheFocus) {
    struct Case {
        std::string what;
        std::vector<FocusCandidate> candidates;
        std::optional<std::size_t> chosen;
    };
    const std::vector<Case> cases{
        {"one focused element", {shown(2)}, 0},
        {"KDE's editor: frame, filler, hidden tab, the view, status bar buttons",
         {shown(3), shown(7), hidden(shown(8)), field(8), shown(4), shown(4), hidden(shown(4))},
         3},
        {"the field is chosen over a deeper button", {field(3), shown(9)}, 0},
        {"a field on a hidden page loses to the one shown", {hidden(field(9)), field(5)}, 1},
        {"a field of an inactive window loses to the active window's", {inInactiveWindow(field(9)), field(4)}, 1},
        {"the active window's focus holds even when it is no field", {inInactiveWindow(field(4)), shown(4)}, 1},
        {"only inactive windows: their field still counts",
         {inInactiveWindow(shown(6)), inInactiveWindow(field(2))},
         1},
        {"a field nested in a focused field: the inner one", {field(4), field(5)}, 1},
        {"nested the other way round", {field(6), field(5)}, 0},
        {"two fields side by side: the one a focus event named last",
         {announced(field(5), 7), announced(field(5), 9), field(5)},
         1},
        {"a later event does not beat a deeper field", {announced(field(4), 9), announced(field(5), 3)}, 1},
        {"nothing on screen", {hidden(field(4)), hidden(shown(2))}, std::nullopt},
        {"no candidate", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(chooseFocused(c.candidates), c.chosen);
    }
}

}  // namespace
}  // namespace quillon::platform
