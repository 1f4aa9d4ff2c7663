// The settings page on the test session's X display and accessibility bus: a screen reader
// toggles an option switch through its AT-SPI action, and the setting follows the switch.
// (libatspi's headers come before Qt's, whose `signals` keyword would break GLib's.)
#include <atspi/atspi.h>
#include <unistd.h>

#include <QThread>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "SetupWidgetsTestSupport.h"
#include "base/UniqueHandle.h"
#include "storage/ConfigStore.h"
#include "support/AccessibleSearch.h"
#include "support/HangLimit.h"
#include "ui/widgets/SettingsView.h"
#include "ui/widgets/ToggleSwitch.h"

namespace quillon::ui::widgets {
namespace {

using namespace std::chrono_literals;
using test::AccessiblePtr;

// The element called `name` in this process's own application on the accessibility bus.
AccessiblePtr ownElement(const std::string& name) {
    return test::applicationElement(static_cast<int>(::getpid()), name);
}

struct ActionOutcome {
    bool found = false;
    std::vector<std::string> actions;
    bool done = false;
};

// What a screen reader does: finds the switch called `name` and runs its "toggle" action.
// Runs on a thread of its own, since every call is answered by this process's main thread.
ActionOutcome toggleThroughAtspi(const std::string& name) {
    ActionOutcome outcome;
    if (atspi_init() > 1) return outcome;
    AccessiblePtr element;
    // Qt registers the application on the bus shortly after it starts.
    test::waitUntil(
        [&] {
            element = ownElement(name);
            return element != nullptr;
        },
        100ms);
    if (!element) return outcome;
    outcome.found = true;
    const UniqueCPtr<AtspiAction, g_object_unref> action(atspi_accessible_get_action_iface(element.get()));
    if (!action) return outcome;
    GError* error = nullptr;
    const int count = atspi_action_get_n_actions(action.get(), &error);
    g_clear_error(&error);
    int toggle = -1;
    for (int i = 0; i < count; ++i) {
        const UniqueCPtr<gchar, g_free> actionName(atspi_action_get_action_name(action.get(), i, &error));
        g_clear_error(&error);
        outcome.actions.emplace_back(actionName ? actionName.get() : "");
        if (g_ascii_strcasecmp(outcome.actions.back().c_str(), "toggle") == 0) toggle = i;
    }
    if (toggle < 0) return outcome;
    outcome.done = atspi_action_do_action(action.get(), toggle, &error);
    g_clear_error(&error);
    return outcome;
}

class SettingsSwitchDesktopTest : public test::SetupWidgetsTest {
public:
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY")) return;
        // On the X display, so that Qt joins the session's accessibility bus; with Qt's own
        // event loop, so that libatspi's thread alone runs GLib's default context.
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("QT_NO_GLIB", "1", 1);
        test::startTestApplication();
    }
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/test)";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    }
    // Runs the main thread's events until the screen reader's work is done.
    ActionOutcome runScreenReader(const std::string& name) {
        auto outcome = std::async(std::launch::async, [name] { return toggleThroughAtspi(name); });
        while (outcome.wait_for(0s) != std::future_status::ready) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return outcome.get();
    }

    std::shared_ptr<ConfigStore> config = std::make_shared<ConfigStore>(home.dataFile("config.json"));
};

TEST_F(SettingsSwitchDesktopTest, ScreenReadersToggleChangesTheSetting) {
    Config start = config->cfg();
    start.externalEditLearningEnabled = false;
    config->setCfg(start);
    SettingsView page(nullptr, SettingsViewModel::Services{config, monitor, makeAuth(true)},
                      ShortcutSetupViewModel::Services{runtime, store, monitor});
    page.resize(760, 1500);
    page.show();
    answerProbes();
    pump();
    auto* learning = find<ToggleSwitch>(page, "editLearningSwitch");
    ASSERT_NE(learning, nullptr);
    ASSERT_FALSE(learning->isChecked());

    const ActionOutcome outcome = runScreenReader("外部修改后自动学习");
    ASSERT_TRUE(outcome.found) << "the switch is not on the accessibility bus";
    ASSERT_TRUE(outcome.done) << "actions: " << testing::PrintToString(outcome.actions);
    pump();
    EXPECT_TRUE(learning->isChecked());
    EXPECT_EQ(config->cfg().externalEditLearningEnabled, true);
}

}  // namespace
}  // namespace quillon::ui::widgets
