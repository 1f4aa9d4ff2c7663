// What the main window shows, over the real stores in a private home.
#include <gtest/gtest.h>

#include "SignInFixture.h"
#include "backend/NotificationNames.h"
#include "base/Json.h"
#include "base/NotificationCenter.h"
#include "hotkeys/ShortcutConfigurationStore.h"
#include "ui/RootViewModel.h"

namespace quillon::test {
namespace {

class RootViewModelTest : public TempHomeTest {
protected:
    // Built on the home of the base class, which exists before this member does.
    SignInFixture auth{home};
};

TEST_F(RootViewModelTest, ScreenBySignInAndOnboarding) {
    struct Case {
        const char* what;
        bool signedIn;
        std::optional<bool> onboardingSeen;
        RootScreen screen;
    };
    // Being signed out outranks the onboarding flag, and a missing flag counts the same as false.
    const Case cases[] = {
        {"signed out, never onboarded", false, std::nullopt, RootScreen::signIn},
        {"signed out, onboarded", false, true, RootScreen::signIn},
        {"signed in, no onboardingSeen", true, std::nullopt, RootScreen::onboarding},
        {"signed in, onboardingSeen false", true, false, RootScreen::onboarding},
        {"signed in, onboardingSeen true", true, true, RootScreen::shell},
    };
    for (const auto& c : cases) {
        // The stores are shared by all rows, so each one signs out and sets the flag again. The
        // model is created last, which makes this a test of its starting state rather than of how
        // it follows changes.
        auth.signOut();
        SignInFixture::setOnboardingSeen(c.onboardingSeen);
        if (c.signedIn) auth.signIn();
        RootViewModel model;
        EXPECT_EQ(model.screen(), c.screen) << c.what;
        EXPECT_EQ(model.tab(), RootTab::home) << c.what;
    }
}

TEST_F(RootViewModelTest, FollowsSignInAndOutAndTheGuide) {
    RootViewModel model;
    std::vector<RootScreen> seen;
    // Records the screen at each announced change, so a repeated or missing announcement shows up
    // in the list as well as a wrong screen.
    model.setChangeHandler([&](const RootViewModel::State&) { seen.push_back(model.screen()); });

    auth.signIn();                            // never onboarded: the guide over the shell
    model.finishOnboarding();                 // the shell
    SignInFixture::setOnboardingSeen(false);  // replayed from the settings page
    auth.signOut();                           // the guide in progress gives way at once
    auth.signIn();                            // and comes back from the start
    EXPECT_EQ(seen, (std::vector<RootScreen>{RootScreen::onboarding, RootScreen::shell, RootScreen::onboarding,
                                             RootScreen::signIn, RootScreen::onboarding}));

    // A configuration change that moves nothing on screen redraws nothing.
    Config cfg = ConfigStore::shared().cfg();
    // Edits a copy of the current configuration, so the onboarding flag keeps its value and the
    // retention setting is the one difference.
    cfg.historyRetentionDays = 7;
    ConfigStore::shared().setCfg(cfg);
    EXPECT_EQ(seen.size(), 5u);
}

TEST_F(RootViewModelTest, FinishingTheGuideIsSavedAfterTheQuietPeriod) {
    auth.signIn();
    RootViewModel model;
    ASSERT_EQ(model.screen(), RootScreen::onboarding);
    home.loop().advance(Millis{1000});  // the store's own start-up save, if any, is done
    const std::string path = ConfigStore::configFilePath();
    // Taken after the clock has moved on, so a save still pending from the set-up cannot be
    // mistaken for the one under test.
    const std::string before = readText(path);

    model.finishOnboarding();
    EXPECT_EQ(model.screen(), RootScreen::shell);
    EXPECT_EQ(ConfigStore::shared().cfg().onboardingSeen, true);
    // The new value is in memory at once, but the file must stay as it was for 399 ms and change
    // at 400 ms.
    home.loop().advance(Millis{399});
    EXPECT_EQ(readText(path), before);
    home.loop().advance(Millis{1});
    EXPECT_EQ(Json::parse(readText(path)).at("onboardingSeen"), true);
}

TEST_F(RootViewModelTest, SettingsRequestWhileSignedOutShowsAfterSignIn) {
    RootViewModel model;
    // Starts from another tab, so that arriving at the settings can be credited to the
    // notification.
    model.selectTab(RootTab::history);
    NotificationCenter::defaultCenter().post(NotificationName::navigationShortcutSettings);
    // The request changes the tab even though the sign-in screen hides it; screen and tab are kept
    // apart, which is why the choice is still there after signing in.
    EXPECT_EQ(model.screen(), RootScreen::signIn);
    EXPECT_EQ(model.tab(), RootTab::settings);

    // Must be set before signing in, or the guide would be shown instead of the shell.
    SignInFixture::setOnboardingSeen(true);
    auth.signIn();
    EXPECT_EQ(model.screen(), RootScreen::shell);
    EXPECT_EQ(model.tab(), RootTab::settings);

    // The page survives signing out and in again.
    model.selectTab(RootTab::memory);
    auth.signOut();
    auth.signIn();
    EXPECT_EQ(model.tab(), RootTab::memory);
}

TEST_F(RootViewModelTest, HintFollowsTheDictationBinding) {
    auto& shortcuts = ShortcutConfigurationStore::shared();
    shortcuts.setRuntimeActivator([](const ShortcutConfiguration&) { return true; });
    RootViewModel model;
    // The expected text is built from the store's own label, so it holds whatever the default
    // binding is.
    EXPECT_EQ(model.shortcutHint(), "按 " + shortcuts.descriptor(ShortcutAction::dictation).displayLabel + " 听写");

    int changes = 0;
    model.setChangeHandler([&](const RootViewModel::State& previous) {
        ++changes;
        // Screen is the same before and after, so the one announcement comes from the new hint
        // alone.
        EXPECT_EQ(previous.screen, model.screen());
    });
    // F5 alone: a binding that differs from both defaults.
    const ShortcutDescriptor f5{96, {}, ShortcutTrigger::tapToggle, ShortcutOrigin::user, "", std::nullopt};
    ASSERT_TRUE(shortcuts.save(f5, ShortcutAction::dictation).ok());
    EXPECT_EQ(model.shortcutHint(), "按 F5 听写");
    EXPECT_EQ(changes, 1);
}

TEST_F(RootViewModelTest, ProductSiteOpensInTheBrowser) {
    RootViewModel model;
    EXPECT_TRUE(model.openProductSite());
    auth.opener->setAccepts(false);
    EXPECT_FALSE(model.openProductSite());
    // A refused request is still recorded by the opener, hence two entries for one success.
    ASSERT_EQ(auth.opener->opened().size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(auth.opener->opened()[0].rfind("https://", 0), 0u);
}

}  // namespace
}  // namespace quillon::test
