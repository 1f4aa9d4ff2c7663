#include <gtest/gtest.h>

#include <algorithm>

#include "SessionTestFixture.h"
#include "backend/NotificationNames.h"
#include "platform/sim/SimStatusItem.h"
#include "storage/DataCrypto.h"
#include "storage/DataDirectory.h"

namespace quillon {
namespace {

using platform::sim::SimKeychain;
using platform::sim::SimStatusItem;
using Strings = std::vector<std::string>;

// A delegate on the simulated desktop whose start-up steps are recorded, in one list with the
// feedback calls, so the order of the whole launch can be read off.
class LaunchTest : public test::SessionTest {
protected:
    void SetUp() override {
        platform::setStatusItem(statusItem);
        SessionTest::SetUp();
    }

    LaunchServices launchServices() override {
        LaunchServices s;
        s.setShortcutActionHandler = [this](std::function<void(ShortcutAction)> handler) {
            record("shortcuts.handler");
            actionHandler = std::move(handler);
        };
        s.setShortcutActivator = [this](LaunchServices::ShortcutActivator activator) {
            record("shortcuts.activator");
            this->activator = std::move(activator);
        };
        s.storedShortcuts = [this] { return storedShortcuts; };
        s.activateShortcuts = [this](const ShortcutConfiguration&) {
            record("shortcuts.activate");
            return listenerStarts;
        };
        s.startPermissionMonitor = [this] { record("permissions.start"); };
        s.pruneIneligibleAutoTerms = [this] { record("dictionary.prune"); };
        s.subscribeHotwords = [this](std::function<void()> handler) {
            record("dictionary.subscribe");
            hotwordsChanged = std::move(handler);
            return Subscription([this] { hotwordsChanged = nullptr; });
        };
        s.refreshPublishedCatalog = [this] { record("catalog.refresh"); };
        s.prewarmLanguageModel = [this] { record("llm.prewarm"); };
        s.checkLanguageModelHealth = [this] { record("llm.health"); };
        s.enableWarmPool = [this] { record("warmPool.enable"); };
        s.prepareWarmPool = [this] { record("warmPool.prepare"); };
        s.disableWarmPool = [this] { record("warmPool.disable"); };
        s.startKnowledgeTimer = [this] {
            record("knowledge.start");
            knowledgeTimer = true;
        };
        s.stopKnowledgeTimer = [this] {
            record("knowledge.stop");
            knowledgeTimer = false;
        };
        s.hasKnowledgeTimer = [this] { return knowledgeTimer; };
        s.returnFreedMemory = [this] { record("memory.return"); };
        s.terminate = [this] { record("terminate"); };
        return s;
    }

    void record(const std::string& step) { feedback->calls.push_back(step); }
    // The recorded calls from `from` on.
    Strings callsSince(std::size_t from) const {
        return Strings(feedback->calls.begin() + from, feedback->calls.end());
    }
    // The log's lines that contain one of `markers`, reduced to the marker, in file order.
    Strings logMarkers(const Strings& markers) const {
        Strings found;
        const std::string log = test::readText(home.root() + "/quillon.log");
        std::size_t start = 0;
        while (start < log.size()) {
            const std::size_t end = std::min(log.find('\n', start), log.size());
            const std::string line = log.substr(start, end - start);
            for (const auto& m : markers)
                if (line.find(m) != std::string::npos) found.push_back(m);
            start = end + 1;
        }
        return found;
    }
    void postNotification(const std::string& name) { NotificationCenter::defaultCenter().post(name); }

    std::shared_ptr<SimStatusItem> statusItem = std::make_shared<SimStatusItem>();
    ShortcutConfiguration storedShortcuts = ShortcutConfiguration::defaultConfiguration();
    bool listenerStarts = true;
    bool knowledgeTimer = false;
    std::function<void(ShortcutAction)> actionHandler;
    LaunchServices::ShortcutActivator activator;
    std::function<void()> hotwordsChanged;
};

const Strings kLaunchLogMarkers = {"启动完成 version=", "[memory] asr_projection=PASS", "[auth] 未登录，跳过离线知识",
                                   "语义检索: 不可用，回退关键词匹配"};

// Signed in, every step runs in its fixed order, the signed-in work included, and the main
// window shows last.
TEST_F(LaunchTest, SignedInLaunchRunsEveryStepInOrder) {
    delegate->setUpAtLaunch();

    EXPECT_EQ(feedback->calls,
              (Strings{"mainMenu", "indicator.replace #5a9e2f dots", "shortcuts.handler", "shortcuts.activator",
                       "shortcuts.activate", "permissions.start", "dictionary.prune", "dictionary.subscribe",
                       "knowledge.start", "catalog.refresh", "llm.prewarm", "warmPool.enable", "mainWindow"}));
    EXPECT_EQ(logMarkers(kLaunchLogMarkers),
              (Strings{"启动完成 version=", "[memory] asr_projection=PASS", "语义检索: 不可用，回退关键词匹配"}));
    EXPECT_EQ(published.size(), 1u);
    EXPECT_TRUE(delegate->hasBackendPrewarmTimer());
    EXPECT_EQ(statusItem->installs(), 1);
    EXPECT_FALSE(statusItem->imageActive());
}

// Signed out: no warm-up, no memory jobs and their log line instead; the window still shows.
TEST_F(LaunchTest, SignedOutLaunchSkipsTheSignedInWork) {
    signedIn = false;
    delegate->setUpAtLaunch();

    EXPECT_EQ(feedback->calls, (Strings{"mainMenu", "indicator.replace #5a9e2f dots", "shortcuts.handler",
                                        "shortcuts.activator", "shortcuts.activate", "permissions.start",
                                        "dictionary.prune", "dictionary.subscribe", "mainWindow"}));
    EXPECT_EQ(logMarkers(kLaunchLogMarkers), kLaunchLogMarkers);
    EXPECT_FALSE(delegate->hasBackendPrewarmTimer());
    home.loop().advance(AppDelegate::kBackendPrewarmInterval * 3);
    EXPECT_EQ(feedback->calls.back(), "mainWindow");
}

// The configured indicator look is handed on, an invalid stored pair leaves the listener
// stopped, and the start-up line names the bundle values (or "unknown").
TEST_F(LaunchTest, LaunchFollowsTheStoredConfiguration) {
    Config configured = ConfigStore::shared().cfg();
    configured.indicator = IndicatorConfig{.style = "caretDot", .color = "#112233", .recStyle = "wave"};
    ConfigStore::shared().setCfg(configured);
    storedShortcuts.quickAnswer = storedShortcuts.dictation;  // a duplicate binding
    home.bundleInfo().set("CFBundleShortVersionString", "1.1.9");
    home.bundleInfo().erase("CFBundleVersion");
    home.bundleInfo().erase("QuillonDistributionChannel");
    trusted = false;

    delegate->setUpAtLaunch();

    EXPECT_EQ(feedback->calls.at(1), "indicator.replace #112233 wave");
    EXPECT_EQ(std::count(feedback->calls.begin(), feedback->calls.end(), "shortcuts.activate"), 0);
    EXPECT_NE(test::readText(home.root() + "/quillon.log")
                  .find("启动完成 version=1.1.9 build=unknown channel=unknown externalLearning=true (辅助功能=false)"),
              std::string::npos);
}

// The installed handlers reach the delegate while it lives and do nothing afterwards.
TEST_F(LaunchTest, ShortcutHandlersHoldTheDelegateWeakly) {
    delegate->setUpAtLaunch();
    const std::size_t before = feedback->calls.size();
    listenerStarts = false;
    EXPECT_FALSE(activator(storedShortcuts));
    listenerStarts = true;
    EXPECT_TRUE(activator(storedShortcuts));
    EXPECT_EQ(callsSince(before), (Strings{"shortcuts.activate", "shortcuts.activate"}));

    actionHandler(ShortcutAction::dictation);
    EXPECT_EQ(delegate->state(), AppDelegate::State::starting);
    hotwordsChanged();
    EXPECT_EQ(published.size(), 2u);

    delegate->cancelSession();
    delegate.reset();
    EXPECT_FALSE(activator(storedShortcuts));
    actionHandler(ShortcutAction::quickAnswer);  // nothing to reach, nothing happens
}

// Signing in twice makes one prewarm timer and one memory-job timer; the timer's tick
// refreshes the catalogue, checks the model service and readies the warm connection.
TEST_F(LaunchTest, SigningInTwiceMakesOnePrewarmTimer) {
    signedIn = false;
    delegate->setUpAtLaunch();
    signedIn = true;
    const std::size_t before = feedback->calls.size();
    postNotification(NotificationName::authDidLogin);
    postNotification(NotificationName::authDidLogin);
    EXPECT_EQ(callsSince(before),
              (Strings{"catalog.refresh", "llm.prewarm", "warmPool.enable", "knowledge.start", "mainWindow",
                       "catalog.refresh", "llm.prewarm", "warmPool.enable", "mainWindow"}));

    const std::size_t ticked = feedback->calls.size();
    home.loop().advance(AppDelegate::kBackendPrewarmInterval);
    EXPECT_EQ(callsSince(ticked), (Strings{"catalog.refresh", "llm.health", "warmPool.prepare", "memory.return"}));
}

// The heap a session freed goes back on the first tick after it, never under a running one.
TEST_F(LaunchTest, FreedMemoryReturnsOnlyOnIdleTicks) {
    delegate->setUpAtLaunch();
    pressUntilRecording(false);
    const auto returns = [&](std::size_t from) {
        const Strings calls = callsSince(from);
        return std::count(calls.begin(), calls.end(), "memory.return");
    };
    std::size_t before = feedback->calls.size();
    home.loop().advance(AppDelegate::kBackendPrewarmInterval);
    EXPECT_EQ(returns(before), 0) << "recording";

    delegate->cancelSession();
    ASSERT_EQ(delegate->state(), AppDelegate::State::idle);
    before = feedback->calls.size();
    home.loop().advance(AppDelegate::kBackendPrewarmInterval);
    EXPECT_EQ(returns(before), 1) << "idle";
}

// Sign-out during a recording cancels it, stops both timers and the warm connection, settles
// the edit observation and shows the sign-in window; no tick comes afterwards.
TEST_F(LaunchTest, SignOutStopsTheSignedInWorkAndTheSession) {
    delegate->setUpAtLaunch();
    pressUntilRecording(false);
    signedIn = false;
    const std::size_t before = feedback->calls.size();
    postNotification(NotificationName::authWillLogout);

    EXPECT_EQ(delegate->state(), AppDelegate::State::idle);
    EXPECT_EQ(lastEngine().cancelCount, 1);
    EXPECT_EQ(settled.back(), "logout");
    EXPECT_FALSE(delegate->hasBackendPrewarmTimer());
    const Strings after = callsSince(before);
    EXPECT_EQ(after.front(), "warmPool.disable");
    EXPECT_EQ(std::count(after.begin(), after.end(), "knowledge.stop"), 1);
    EXPECT_EQ(after.back(), "mainWindow");

    const std::size_t loggedOut = feedback->calls.size();
    home.loop().advance(AppDelegate::kBackendPrewarmInterval * 2);
    EXPECT_EQ(feedback->calls.size(), loggedOut);
}

TEST_F(LaunchTest, SignOutWhileIdleResetsTheSession) {
    delegate->setUpAtLaunch();
    signedIn = false;
    postNotification(NotificationName::authWillLogout);
    EXPECT_EQ(delegate->state(), AppDelegate::State::idle);
    EXPECT_FALSE(delegate->activeSession().has_value());
    EXPECT_TRUE(feedback->called("indicator.hide"));
}

// The status menu: its entries in order, and what each does.
TEST_F(LaunchTest, StatusMenuEntriesAndTheirActions) {
    delegate->setUpAtLaunch();
    Strings titles;
    for (const auto& entry : statusItem->menu()) titles.push_back(entry.isSeparator() ? "---" : entry.title);
    EXPECT_EQ(titles, (Strings{"打开 Quillon…", "开始 / 停止听写", "开始 / 停止快问", "打开快捷键设置",
                               "重新体验首次引导", "---", "退出"}));
    EXPECT_EQ(statusItem->menu().back().keyEquivalent, "q");

    int shortcutSettings = 0;
    auto observer = NotificationCenter::defaultCenter().addObserver(NotificationName::navigationShortcutSettings,
                                                                    [&](const Notification&) { ++shortcutSettings; });
    struct Row {
        const char* title;  // empty: a click on the icon
        Strings calls;
    };
    const Row rows[] = {{"打开 Quillon…", {"mainWindow"}},
                        {"打开快捷键设置", {"mainWindow"}},
                        {"", {"mainWindow"}},
                        {"退出", {"terminate"}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        const std::size_t before = feedback->calls.size();
        ASSERT_TRUE(*row.title ? statusItem->choose(row.title) : statusItem->click());
        EXPECT_EQ(callsSince(before), row.calls);
    }
    EXPECT_EQ(shortcutSettings, 1);

    ASSERT_TRUE(statusItem->choose("开始 / 停止快问"));
    home.loop().runUntil([&] { return delegate->state() == AppDelegate::State::recording; });
    EXPECT_TRUE(delegate->quickOpMode());
}

// The main menu's "退出 Quillon" (Ctrl+Q in the main window) takes the status menu's quit path,
// so a desktop without a tray can still end the program normally.
TEST_F(LaunchTest, TheMainMenuQuitsThroughTheStatusMenusQuitPath) {
    delegate->setUpAtLaunch();
    ASSERT_TRUE(feedback->mainMenuQuit);
    const std::size_t before = feedback->calls.size();
    feedback->mainMenuQuit();
    EXPECT_EQ(callsSince(before), Strings{"terminate"});
}

// "重新体验首次引导" turns the onboarding on again and saves it within 0.4 s.
TEST_F(LaunchTest, ReplayingTheOnboardingSavesItSoon) {
    Config seen = ConfigStore::shared().cfg();
    seen.onboardingSeen = true;
    ConfigStore::shared().setCfg(seen);
    ConfigStore::shared().flushPendingSave();
    delegate->setUpAtLaunch();

    ASSERT_TRUE(statusItem->choose("重新体验首次引导"));
    EXPECT_EQ(feedback->calls.back(), "mainWindow");
    home.loop().advance(Millis{400});
    EXPECT_NE(test::readText(home.dataFile("config.json")).find("\"onboardingSeen\" : false"), std::string::npos);
}

class LaunchWithoutLoopTest : public LaunchTest {
protected:
    LaunchServices launchServices() override {
        LaunchServices s = LaunchTest::launchServices();
        s.terminate = nullptr;
        return s;
    }
};

// Without a way to quit (no event loop) the quit entry is there but disabled.
TEST_F(LaunchWithoutLoopTest, TheQuitEntryIsDisabled) {
    delegate->setUpAtLaunch();
    EXPECT_FALSE(statusItem->menu().back().enabled);
    EXPECT_FALSE(statusItem->choose("退出"));
    EXPECT_FALSE(feedback->called("mainMenu"));
}

// Launch consults the Keychain for the data key first, then seals every listed store
// file that is still plain, and leaves other files alone.
TEST_F(LaunchTest, LaunchLoadsTheKeyThenSealsTheListedStoreFiles) {
    for (const auto& name : AppDelegate::storeFilesSealedAtLaunch()) test::writeText(home.dataFile(name), "[]");
    test::writeText(home.dataFile("notes.json"), "[]");

    home.keychain().clearCalls();
    delegate->setUpAtLaunch();

    const auto calls = home.keychain().calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().op, SimKeychain::Op::read);
    // No key yet: a new one was made and stored before anything was sealed with it.
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const auto& c) { return c.op == SimKeychain::Op::store; }));
    for (const auto& name : AppDelegate::storeFilesSealedAtLaunch()) {
        SCOPED_TRACE(name);
        const std::string bytes = test::readText(home.dataFile(name));
        ASSERT_TRUE(DataCrypto::isEncrypted(bytes));
        EXPECT_EQ(DataCrypto::decrypt(bytes), std::optional<std::string>("[]"));
    }
    EXPECT_EQ(test::readText(home.dataFile("notes.json")), "[]");
    // The configuration and shortcut files are plain by design.
    EXPECT_FALSE(DataCrypto::isEncrypted(test::readText(home.dataFile("config.json"))));
}

TEST_F(LaunchTest, LaunchWithALockedKeyringSealsNothing) {
    test::writeText(home.dataFile("history.json"), "[]");
    home.keychain().setLocked(true);
    delegate->setUpAtLaunch();
    EXPECT_EQ(test::readText(home.dataFile("history.json")), "[]");
}

// Quitting stops the prewarm timer and the warm connection and writes a configuration change
// still waiting for its delayed save.
TEST_F(LaunchTest, ShutDownStopsTheWarmUpAndWritesTheWaitingConfiguration) {
    delegate->setUpAtLaunch();
    Config changed = ConfigStore::shared().cfg();
    changed.onboardingSeen = true;
    ConfigStore::shared().setCfg(changed);
    ASSERT_TRUE(ConfigStore::shared().hasPendingSave());

    delegate->shutDown();
    EXPECT_FALSE(ConfigStore::shared().hasPendingSave());
    EXPECT_FALSE(delegate->hasBackendPrewarmTimer());
    EXPECT_EQ(feedback->calls.back(), "warmPool.disable");
    EXPECT_NE(test::readText(home.dataFile("config.json")).find("\"onboardingSeen\" : true"), std::string::npos);
}

}  // namespace
}  // namespace quillon
