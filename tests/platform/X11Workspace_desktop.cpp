// The desktop's running applications on the test session's X server: only the programs of
// this display count, so a copy of the program in another session is not a second instance here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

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

}  // namespace
}  // namespace quillon::platform::linux_impl
