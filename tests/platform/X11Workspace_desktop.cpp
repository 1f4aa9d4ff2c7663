// The desktop's running applications on the test session's X server: only the programs of
// this display count, so a copy of the program in another session is not a second instance here.
// The front application is the process the X server names for the window's client, whatever the
// window claims.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "base/UniqueHandle.h"
#include "platform/linux/ProcWorkspace.h"
#include "platform/linux/X11Workspace.h"
#include "support/ChildProcess.h"
#include "support/HangLimit.h"

namespace quillon::platform::linux_impl {
namespace {

bool listed(const std::vector<RunningApplication>& apps, int pid) {
    return std::any_of(apps.begin(), apps.end(), [&](const RunningApplication& a) { return a.pid == pid; });
}

TEST(X11WorkspaceDesktop, ListsOnlyTheProgramsOfItsOwnDisplay) {
    const char* display = std::getenv("DISPLAY");
    if (!display) GTEST_SKIP() << "no X display (run under scripts/test)";
    auto workspace = X11Workspace::open();
    ASSERT_TRUE(workspace);
    // They sleep until the test ends them, however long they take to start.
    test::ChildProcess here({"/bin/sleep", "infinity"}, {std::string("DISPLAY=") + display});
    test::ChildProcess elsewhere({"/bin/sleep", "infinity"}, {"DISPLAY=:4242"});
    test::ChildProcess headless({"/usr/bin/env", "-u", "DISPLAY", "/bin/sleep", "infinity"});

    // Until each child has started its program it is still a copy of this test.
    const auto started = [&] {
        const auto sleeping = ProcWorkspace().runningApplications(std::set<std::string>{"sleep"});
        return listed(sleeping, here.pid()) && listed(sleeping, elsewhere.pid()) && listed(sleeping, headless.pid());
    };
    ASSERT_TRUE(test::waitUntil(started));

    const auto narrowed = workspace->runningApplications(std::set<std::string>{"sleep"});
    EXPECT_TRUE(listed(narrowed, here.pid()));
    EXPECT_FALSE(listed(narrowed, elsewhere.pid())) << "a program of another display is listed";
    EXPECT_FALSE(listed(narrowed, headless.pid())) << "a program without a display is listed";
    const auto all = workspace->runningApplications();
    EXPECT_TRUE(listed(all, here.pid()));
    EXPECT_FALSE(listed(all, elsewhere.pid()));
}

// A top-level window this test makes on a connection of its own, claiming `claimedPid` in its
// _NET_WM_PID (none when absent), and brought to the front through the window manager.
class ClaimingWindow {
public:
    explicit ClaimingWindow(std::optional<std::uint32_t> claimedPid) : connection_(xcb_connect(nullptr, nullptr)) {
        xcb_connection_t* c = connection_.get();
        if (xcb_connection_has_error(c)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        window_ = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const char wmClass[] = "claiming\0Claiming";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass,
                            wmClass);
        if (claimedPid)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                                &*claimedPid);
        xcb_map_window(c, window_);
        // A pager's request (source 2): the window manager raises and focuses it.
        xcb_client_message_event_t activate{};
        activate.response_type = XCB_CLIENT_MESSAGE;
        activate.format = 32;
        activate.window = window_;
        activate.type = atom("_NET_ACTIVE_WINDOW");
        activate.data.data32[0] = 2;
        xcb_send_event(c, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&activate));
        xcb_flush(c);
    }

    xcb_window_t id() const { return window_; }
    // Whether the window manager names this window the active one.
    bool active() {
        xcb_connection_t* c = connection_.get();
        const UniqueCPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr));
        return reply && xcb_get_property_value_length(reply.get()) >= 4 &&
               *static_cast<xcb_window_t*>(xcb_get_property_value(reply.get())) == window_;
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_connection_t* c = connection_.get();
        const UniqueCPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    UniqueCPtr<xcb_connection_t, xcb_disconnect> connection_;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
};

// A window's _NET_WM_PID is its own claim: one in another pid namespace names a pid of that
// namespace (a sandboxed program's window says 2), Eterm's names none. The X server knows which
// client made the window, and that client's process is the front application.
TEST(X11WorkspaceDesktop, TheFrontApplicationIsTheProcessThatMadeTheWindowWhateverItClaims) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/test)";
    auto workspace = X11Workspace::open();
    ASSERT_TRUE(workspace);
    struct Case {
        const char* name;
        std::optional<std::uint32_t> claimedPid;
    };
    const Case cases[] = {
        {"no _NET_WM_PID", std::nullopt},
        {"the pid of a process in another namespace", 2},
        {"the pid of another process of this machine", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClaimingWindow window(c.claimedPid);
        ASSERT_NE(window.id(), 0u);
        ASSERT_TRUE(test::waitUntil([&] { return window.active(); })) << "the window manager never raised it";
        const auto front = workspace->frontmostApplication();
        ASSERT_TRUE(front) << "no application in front";
        EXPECT_EQ(front->window, window.id());
        EXPECT_EQ(front->pid, ::getpid());
    }
}

}  // namespace
}  // namespace quillon::platform::linux_impl
