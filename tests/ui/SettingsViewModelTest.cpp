/*
 * Exercises the settings page over a configuration file in a temporary home, with simulated
 * permissions, sign-in and link opener. An option set on the page shows in the configuration store
 * at once and reaches the file after a quiet period, so the tests move a manual clock and compare
 * both. Names and user IDs go through the preferences instead and are checked there without
 * waiting. The permission tests change the simulated devices, refresh the monitor and let the
 * probes answer before reading the rows.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Json.h"
#include "base/Text.h"
#include "storage/DataDirectory.h"
#include "ui/SettingsViewModel.h"
#include "ui/UiTestSupport.h"

namespace quillon {
namespace {

using namespace test;
using Status = MicrophoneAuthorizationStatus;

class SettingsTest : public UiModelTest {
protected:
    // Replaces auth as well, so the member refers to the service behind the page made last. It is
    // null until the first call.
    std::unique_ptr<SettingsViewModel> makePage(bool signedIn = true) {
        auth = makeAuth(signedIn);
        return std::make_unique<SettingsViewModel>(SettingsViewModel::Services{config, monitor, auth});
    }
    // Reads the file rather than the store, and is empty when the text does not parse.
    std::optional<Json> writtenConfig() { return json::parse(readText(config->filePath())); }

    std::shared_ptr<ConfigStore> config = std::make_shared<ConfigStore>(home.dataFile("config.json"));
    std::shared_ptr<AuthStore> auth;
};

TEST_F(SettingsTest, OptionsWriteTheConfigurationOnceAfterABurst) {
    // Each row prepares a configuration, acts on the page and checks the result. The check runs
    // twice: on the configuration in memory and on the one parsed back from the file.
    struct Case {
        const char* name;
        std::function<void(Config&)> before;
        std::function<void(SettingsViewModel&)> act;
        std::function<void(const Config&)> check;
    };
    const std::vector<Case> cases = {
        {"no polish section: on, and off creates it", [](Config& c) { c.polish.reset(); },
         [](SettingsViewModel& p) {
             EXPECT_TRUE(p.keepEmotion());
             p.setKeepEmotion(false);
         },
         [](const Config& c) {
             // Turning the option off has to create the whole section, so the remaining fields get
             // "standard" and an empty text.
             EXPECT_EQ(c.polish, (PolishConfig{"standard", false, ""}));
         }},
        {"an existing polish section keeps its other fields",
         [](Config& c) {
             c.polish = PolishConfig{"formal", true, "自定义"};
         },
         [](SettingsViewModel& p) { p.setKeepEmotion(false); },
         [](const Config& c) {
             EXPECT_EQ(c.polish, (PolishConfig{"formal", false, "自定义"}));
         }},
        {"learning absent reads on, and off is written", [](Config& c) { c.externalEditLearningEnabled.reset(); },
         [](SettingsViewModel& p) {
             EXPECT_TRUE(p.externalEditLearning());
             p.setExternalEditLearning(false);
         },
         [](const Config& c) { EXPECT_EQ(c.externalEditLearningEnabled, false); }},
        {"replay after the guide was seen", [](Config& c) { c.onboardingSeen = true; },
         [](SettingsViewModel& p) { p.replayOnboarding(); },
         [](const Config& c) { EXPECT_EQ(c.onboardingSeen, false); }},
        {"a burst of toggles ends with the last", [](Config&) {},
         [](SettingsViewModel& p) {
             // Three changes with no time passing between them: one write must carry both options,
             // and for the one set twice the later value wins.
             p.setExternalEditLearning(true);
             p.setKeepEmotion(false);
             p.setKeepEmotion(true);
         },
         [](const Config& c) {
             EXPECT_EQ(c.externalEditLearningEnabled, true);
             EXPECT_TRUE(c.polish->keepEmotion);
         }},
    };
    // One page serves all rows, so it must also pick up configurations set from outside: the first
    // row reads the option as on just after its section was removed.
    auto page = makePage();
    for (const Case& c : cases) {
        // Starts from what the previous row left, so a row can rely only on the fields its own
        // preparation sets.
        Config start = config->cfg();
        c.before(start);
        config->setCfg(start);
        // Lets the save caused by the preparation finish; otherwise it could land inside the 399
        // ms in which the file must not change.
        home.loop().advance(Millis{400});
        const std::string before = readText(config->filePath());
        c.act(*page);
        // Published at once, written 0.4 s after the last change.
        c.check(config->cfg());
        home.loop().advance(Millis{399});
        EXPECT_EQ(readText(config->filePath()), before) << c.name;
        home.loop().advance(Millis{1});
        const auto written = writtenConfig();
        ASSERT_TRUE(written) << c.name;
        c.check(Config::fromJson(*written));
    }
}

TEST_F(SettingsTest, NameEditorStoresTheTrimmedDraftOnlyOnSave) {
    auto page = makePage();
    EXPECT_EQ(page->shownName(), "用户");
    // Stored with its spaces on purpose: the shown name is trimmed, while the stored value and the
    // draft are not.
    home.preferences().setString(SettingsViewModel::kDisplayNameKey, "  小林 ");
    EXPECT_EQ(page->shownName(), "小林");

    page->toggleNameEditor();
    EXPECT_TRUE(page->editingName());
    EXPECT_EQ(page->editButtonTitle(), "取消");
    EXPECT_EQ(page->draftName(), "  小林 ");  // as stored, not trimmed

    page->setDraftName("阿青");
    // The same toggle closes the editor, dropping the draft and leaving the stored name alone.
    page->toggleNameEditor();  // cancel
    EXPECT_FALSE(page->editingName());
    EXPECT_EQ(page->draftName(), "");
    EXPECT_EQ(page->displayName(), "  小林 ");

    page->toggleNameEditor();
    page->setDraftName("  \n ");
    page->saveName();
    EXPECT_FALSE(page->editingName());
    // A draft of blanks and a line break trims to nothing and is stored as an empty string, not
    // removed. The shown name then falls back to 用户, as when no name was set.
    EXPECT_EQ(home.preferences().string(SettingsViewModel::kDisplayNameKey), "");
    EXPECT_EQ(page->shownName(), "用户");
}

TEST_F(SettingsTest, AccountLinesFollowTheSignIn) {
    {
        auto page = makePage(false);
        EXPECT_EQ(page->idLine(), "未登录");
        EXPECT_FALSE(page->signOutEnabled());
    }
    auto page = makePage(true);
    ASSERT_TRUE(page->isAuthenticated());
    // Without a stored ID: "QN-" and the device identifier's first 8 characters, upper-cased.
    const std::string expected = "QN-" + text::uppercased(deviceIdentifier().substr(0, 8));
    EXPECT_EQ(page->idLine(), "用户ID：" + expected);
    EXPECT_FALSE(home.preferences().string(SettingsViewModel::kUserIdKey));  // never written back
    // A stored ID takes the place of the derived one and is used as it stands.
    home.preferences().setString(SettingsViewModel::kUserIdKey, "QN-FIXED01");
    EXPECT_EQ(page->userId(), "QN-FIXED01");

    int redraws = 0;
    auto sub = page->subscribeChanges([&] { ++redraws; });
    page->signOut();
    EXPECT_FALSE(auth->isAuthenticated.get());
    EXPECT_EQ(page->idLine(), "未登录");
    // At least one, since how many announcements a sign-out causes is left open.
    EXPECT_GE(redraws, 1);
}

TEST_F(SettingsTest, PermissionRowsAndNotes) {
    auto page = makePage();
    page->handleAppear();
    answerProbes();
    EXPECT_TRUE(monitor->hasTimer());
    for (const auto& row : page->permissionRows()) {
        // Accessibility is left out, so this test does not depend on its state; the other rows
        // must all be granted.
        if (row.kind != PermissionKind::accessibility) {
            EXPECT_TRUE(row.granted) << row.title;
        }
    }
    EXPECT_FALSE(page->microphoneNote());
    EXPECT_FALSE(page->showsListenerWarning());

    // No microphone; key listening allowed but the listener cannot run.
    probes->setMicrophoneReachable(false);
    // The running listener is stopped and the source can no longer create one, so the refresh
    // finds key listening without a listener. The input row then loses its grant and the warning
    // appears.
    runtime->stop();
    source->setCreationFails(true);
    monitor->refresh();
    answerProbes();
    const auto rows = page->permissionRows();
    // Rows are read by position, microphone at 0 and input monitoring at 2, so reordering them on
    // the page means changing this test.
    EXPECT_EQ(rows[0].title, "麦克风");
    EXPECT_FALSE(rows[0].granted);
    EXPECT_EQ(rows[0].buttonLabel, "打开系统设置");
    EXPECT_EQ(page->microphoneNote(),
              "声音服务中没有可以录音的麦克风。请接上麦克风，并在系统的声音设置中把它选为输入设备。");
    EXPECT_EQ(rows[2].title, "输入监控");
    EXPECT_FALSE(rows[2].granted);
    EXPECT_EQ(rows[2].buttonLabel, "去授权");
    EXPECT_TRUE(page->showsListenerWarning());
}

TEST(PermissionTexts, MicrophoneLabelAndNoteByStatus) {
    struct Case {
        Status status;
        const char* label;
        std::optional<std::string> note;
    };
    // Six states share three labels. The four that lead to the system settings each have a note of
    // their own saying what is wrong; the undecided and the authorized state have none.
    const std::vector<Case> cases = {
        {Status::notDetermined, "继续", std::nullopt},
        {Status::authorized, "已授权", std::nullopt},
        {Status::restricted, "打开系统设置", "麦克风被系统策略限制，请联系设备管理员或检查“屏幕使用时间”设置。"},
        {Status::denied, "打开系统设置", "麦克风权限已被拒绝，请在系统设置中允许 Quillon 使用麦克风。"},
        {Status::noSoundServer, "打开系统设置",
         "没有找到正在运行的声音服务（PulseAudio 或 PipeWire），无法使用麦克风。请启动声音服务，这一项会自动更新。"},
        {Status::noMicrophone, "打开系统设置",
         "声音服务中没有可以录音的麦克风。请接上麦克风，并在系统的声音设置中把它选为输入设备。"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(microphoneButtonLabel(c.status), c.label);
        EXPECT_EQ(microphoneProblem(c.status), c.note);
    }
}

TEST_F(SettingsTest, LinksOpenFixedAddresses) {
    auto page = makePage();
    EXPECT_EQ(SettingsViewModel::siteHost(), "quillon.app");
    EXPECT_TRUE(page->openSite());
    EXPECT_TRUE(page->openPrivacyPolicy());
    EXPECT_TRUE(page->openTerms());
    // The whole list is compared, so the order counts and an extra opening would fail.
    EXPECT_EQ(opener->opened(), (std::vector<std::string>{"https://quillon.app", "https://quillon.app/privacy/",
                                                          "https://quillon.app/terms/"}));
    // The opener's refusal must come back to the caller as false.
    opener->setAccepts(false);
    EXPECT_FALSE(page->openTerms());
}

}  // namespace
}  // namespace quillon
