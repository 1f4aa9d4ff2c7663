/*
 * Reads and operates another process's user interface through the AT-SPI accessibility tree. Every
 * public method is a search: it hands walk() a visitor, which returns true to stop and leaves its
 * result in a local variable of the method. walk() finds the applications whose process id is pid_
 * and walkFrom() goes down through their nodes. Nothing is cached between calls, so each one sees
 * the tree as it is then. AT-SPI errors are not reported separately; a failed call looks like a
 * missing node, an empty text or a false result.
 */
#include "AccessibleProcess.h"

#include "base/UniqueHandle.h"

namespace quillon::test {

namespace {

using Node = UniqueCPtr<AtspiAccessible, g_object_unref>;
using TextIface = UniqueCPtr<AtspiText, g_object_unref>;
using States = UniqueCPtr<AtspiStateSet, g_object_unref>;

// AT-SPI hands over a string the caller must free, so it is copied before raw releases it. A null
// name becomes an empty string, the same as a node without a name.
std::string name(AtspiAccessible* node) {
    UniqueCPtr<gchar, g_free> raw(atspi_accessible_get_name(node, nullptr));
    return raw ? raw.get() : "";
}

// An end offset of -1 stands for the end of the text.
std::string wholeText(AtspiText* text) {
    UniqueCPtr<gchar, g_free> content(atspi_text_get_text(text, 0, -1, nullptr));
    return content ? content.get() : "";
}

bool hasState(AtspiAccessible* node, AtspiStateType state) {
    States states(atspi_accessible_get_state_set(node));
    return states && atspi_state_set_contains(states.get(), state);
}

// Visits a node before its children, in child order, so the first match is the topmost one on its
// branch. True passes straight up and ends the whole search. The depth limit bounds the recursion
// if the tree is very deep or loops: a node at depth 41 is still visited, but its children are
// not.
bool walkFrom(AtspiAccessible* node, const std::function<bool(AtspiAccessible*)>& visit, int depth) {
    if (visit(node)) return true;
    if (depth > 40) return false;
    const gint count = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < count; ++i) {
        Node child(atspi_accessible_get_child_at_index(node, i, nullptr));
        // The tree belongs to a live process, so a child can vanish between the count and the
        // fetch; a null one is skipped.
        if (child && walkFrom(child.get(), visit, depth + 1)) return true;
    }
    return false;
}

}  // namespace

// The visitor returns false throughout, so the whole tree is collected. A node named "A" with the
// text "b" adds "A" and "b" on separate lines, and a nameless node adds a blank line. No showing
// state is tested.
std::string AccessibleProcess::visibleText() const {
    std::string out;
    walk([&](AtspiAccessible* node) {
        out += name(node) + "\n";
        if (TextIface text{atspi_accessible_get_text_iface(node)}) out += wholeText(text.get()) + "\n";
        return false;
    });
    return out;
}

// A node with the right name but no actions, such as a label, is passed over. The first one that
// has actions ends the search, even when none of them is a press or the press fails.
bool AccessibleProcess::press(const std::string& buttonName) const {
    bool pressed = false;
    walk([&](AtspiAccessible* node) {
        if (name(node) != buttonName) return false;
        UniqueCPtr<AtspiAction, g_object_unref> action(atspi_accessible_get_action_iface(node));
        if (!action) return false;
        // A focusable button lists "SetFocus" beside "Press": run the press.
        const gint count = atspi_action_get_n_actions(action.get(), nullptr);
        for (gint i = 0; i < count && !pressed; ++i) {
            UniqueCPtr<gchar, g_free> actionName(atspi_action_get_action_name(action.get(), i, nullptr));
            // Toolkits differ in the name and its capitals, so both words are accepted in any
            // case.
            const bool isPress = actionName && (g_ascii_strcasecmp(actionName.get(), "press") == 0 ||
                                                g_ascii_strcasecmp(actionName.get(), "click") == 0);
            if (isPress) pressed = atspi_action_do_action(action.get(), i, nullptr);
        }
        return true;
    });
    return pressed;
}

// Replaces the entire contents, not just the selection. A focused node without editable text does
// not end the search, since a node further down may have it.
bool AccessibleProcess::setFocusedText(const std::string& value) const {
    bool done = false;
    walk([&](AtspiAccessible* node) {
        if (!hasState(node, ATSPI_STATE_FOCUSED)) return false;
        UniqueCPtr<AtspiEditableText, g_object_unref> editable(atspi_accessible_get_editable_text_iface(node));
        if (!editable) return false;
        done = atspi_editable_text_set_text_contents(editable.get(), value.c_str(), nullptr);
        return true;
    });
    return done;
}

// Nothing means no focused text was found; an empty string means the focused text is empty.
std::optional<std::string> AccessibleProcess::focusedText() const {
    std::optional<std::string> out;
    withFocusedText([&](AtspiAccessible*, AtspiText* text) { out = wholeText(text); });
    return out;
}

// Needs no focus: it takes the first node in tree order that is showing, editable and has text.
// Both states are read from one fetched set, so they belong to the same moment.
std::optional<std::string> AccessibleProcess::shownEditableText() const {
    std::optional<std::string> out;
    walk([&](AtspiAccessible* node) {
        States states(atspi_accessible_get_state_set(node));
        if (!states || !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING) ||
            !atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE))
            return false;
        TextIface text(atspi_accessible_get_text_iface(node));
        if (!text) return false;
        out = wholeText(text.get());
        return true;
    });
    return out;
}

// The end is an offset, not a length: 1 and 3 select the characters at 1 and 2. Replacing
// selection 0 works only if there is one, so otherwise a selection is added.
bool AccessibleProcess::selectInFocused(int start, int end) const {
    bool done = false;
    withFocusedText([&](AtspiAccessible*, AtspiText* text) {
        done = atspi_text_get_n_selections(text, nullptr) > 0 ? atspi_text_set_selection(text, 0, start, end, nullptr)
                                                              : atspi_text_add_selection(text, start, end, nullptr);
    });
    return done;
}

// False also when no focused text is found, so it does not prove that an ordinary field has the
// focus.
bool AccessibleProcess::focusedIsPassword() const {
    bool password = false;
    withFocusedText([&](AtspiAccessible* node, AtspiText*) {
        password = atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_PASSWORD_TEXT;
    });
    return password;
}

bool AccessibleProcess::focusNamed(const std::string& nodeName) const {
    bool focused = false;
    walk([&](AtspiAccessible* node) {
        if (name(node) != nodeName) return false;
        UniqueCPtr<AtspiComponent, g_object_unref> component(atspi_accessible_get_component_iface(node));
        // A successful grab only says the request was accepted, so the state is read again
        // afterwards. A node that already has the focus is not asked again.
        focused =
            hasState(node, ATSPI_STATE_FOCUSED) ||
            (component && atspi_component_grab_focus(component.get(), nullptr) && hasState(node, ATSPI_STATE_FOCUSED));
        return true;
    });
    return focused;
}

std::optional<std::string> AccessibleProcess::documentTitle(const std::string& prefix) const {
    std::optional<std::string> title;
    walk([&](AtspiAccessible* node) {
        if (atspi_accessible_get_role(node, nullptr) != ATSPI_ROLE_DOCUMENT_WEB) return false;
        std::string named = name(node);
        // Matches only at the start of the title. Other web documents are passed over and the
        // search goes on, also into their children.
        if (named.rfind(prefix, 0) != 0) return false;
        title = std::move(named);
        return true;
    });
    return title;
}

// Calls use at most once, for the first focused node with text. Both pointers are released after
// the call, so use must not keep them.
bool AccessibleProcess::withFocusedText(const std::function<void(AtspiAccessible*, AtspiText*)>& use) const {
    bool found = false;
    walk([&](AtspiAccessible* node) {
        if (!hasState(node, ATSPI_STATE_FOCUSED)) return false;
        TextIface text(atspi_accessible_get_text_iface(node));
        if (!text) return false;
        use(node, text.get());
        found = true;
        return true;
    });
    return found;
}

void AccessibleProcess::walk(const std::function<bool(AtspiAccessible*)>& visit) const {
    Node desktop(atspi_get_desktop(0));
    const gint apps = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint i = 0; i < apps; ++i) {
        Node app(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        // One process may appear as several applications on the desktop, so the loop goes on to
        // the next match until a visitor stops it.
        if (!app || static_cast<pid_t>(atspi_accessible_get_process_id(app.get(), nullptr)) != pid_) continue;
        if (walkFrom(app.get(), visit, 0)) return;
    }
}

}  // namespace quillon::test
