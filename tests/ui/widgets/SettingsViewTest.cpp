// The settings page offscreen: permission rows, the account card and the option switches.
#include <gmock/gmock.h>

#include <QAccessible>

#include "SetupWidgetsTestSupport.h"
#include "TextContrast.h"
#include "WholeTexts.h"
#include "storage/ConfigStore.h"
#include "ui/widgets/SettingsView.h"
#include "ui/widgets/ToggleSwitch.h"

namespace quillon::ui::widgets {
namespace {

using namespace quillon::test;

// Tests set up the simulated services first and then call makePage, which hands the page the
// current config, monitor, runtime and store pointers. A test that replaces one of them has to do
// so before that call.
class SettingsViewTest : public SetupWidgetsTest {
public:
    // The account store is made first because the page's services take it. The order at the end
    // matters too: the probes are answered once the page is up, and pump then lets the rows take
    // in the answers, so a test starts from settled permission rows.
    std::unique_ptr<SettingsView> makePage(bool signedIn) {
        auth = makeAuth(signedIn);
        auto page = std::make_unique<SettingsView>(nullptr, SettingsViewModel::Services{config, monitor, auth},
                                                   ShortcutSetupViewModel::Services{runtime, store, monitor});
        page->resize(760, 1500);
        page->show();
        answerProbes();
        pump();
        return page;
    }
    // Searches inside the named row and not the whole page, because every permission row uses the
    // same object names for its parts. A missing row or label gives an empty string, which then
    // fails the caller's comparison.
    static QString rowText(const SettingsView& page, const char* row, const char* part) {
        auto* r = find(page, row);
        auto* label = r ? r->findChild<QLabel*>(part) : nullptr;
        return label ? label->text() : QString();
    }
    // Gives null when the row or its button is missing. Only a missing row is reported here,
    // through find; the callers use the result directly and so count on the row having a button.
    static QPushButton* rowButton(const SettingsView& page, const char* row) {
        auto* r = find(page, row);
        return r ? r->findChild<QPushButton*>("permissionButton") : nullptr;
    }

    // Shared with the page, so a test can change a setting through setCfg and see the switches
    // move, or press a switch and read the result back with cfg().
    std::shared_ptr<ConfigStore> config = std::make_shared<ConfigStore>(home.dataFile("config.json"));
    // Empty until makePage fills it, and replaced by each further call.
    std::shared_ptr<AuthStore> auth;

    // The microphone unreachable and the key listener unable to start, as the page learns it.
    void withdrawEveryPermission() {
        // The simulated state changes come first, since refresh and the answered probes report
        // whatever holds at that moment. The runtime is stopped before creation is made to fail,
        // so the listener is down and a new start cannot bring it back.
        probes->setMicrophoneReachable(false);
        runtime->stop();
        source->setCreationFails(true);
        monitor->refresh();
        answerProbes();
        pump();
    }
};

// One page goes through both states, so this checks that the rows, notes and warning follow a
// permission lost while the page is open, and not just what a new page shows.
TEST_F(SettingsViewTest, PermissionsGrantedAndDenied) {
    auto page = makePage(true);
    EXPECT_EQ(rowText(*page, "permission-microphone", "permissionState"), "已授权");
    // isVisible is true only when all the ancestors are shown as well, so these checks rely on
    // makePage having shown the page.
    EXPECT_FALSE(rowButton(*page, "permission-microphone")->isVisible());
    EXPECT_EQ(rowText(*page, "permission-inputMonitoring", "permissionState"), "已授权");
    EXPECT_FALSE(find(*page, "microphoneNote")->isVisible());
    EXPECT_FALSE(find(*page, "listenerWarning")->isVisible());
    grab(*page, "settings-signed-in");

    withdrawEveryPermission();
    EXPECT_EQ(rowText(*page, "permission-microphone", "permissionState"), "未授权");
    EXPECT_TRUE(rowButton(*page, "permission-microphone")->isVisible());
    EXPECT_EQ(rowButton(*page, "permission-microphone")->text(), "打开系统设置");
    EXPECT_TRUE(find(*page, "microphoneNote")->isVisible());
    EXPECT_EQ(rowText(*page, "permission-inputMonitoring", "permissionState"), "未授权");
    EXPECT_EQ(rowButton(*page, "permission-inputMonitoring")->text(), "去授权");
    EXPECT_TRUE(find(*page, "listenerWarning")->isVisible());
    grab(*page, "settings-permissions-denied");
}

// A row's button starts the desktop's own settings panel; on a desktop without a known one the
// row says what to turn on and where, until a panel does open.
TEST_F(SettingsViewTest, PermissionButtonsOpenThePanelOrShowWhereToGo) {
    auto page = makePage(true);
    probes->setMicrophoneReachable(false);
    monitor->refresh();
    answerProbes();
    pump();
    // The rows' guidance labels come in the order of the rows: the microphone's first.
    auto* microphoneGuidance = page->findChildren<QLabel*>("permissionGuidance").value(0);
    // value(0) gives null for an empty list instead of reading out of range, so a page without
    // guidance labels stops here.
    ASSERT_NE(microphoneGuidance, nullptr);
    EXPECT_FALSE(microphoneGuidance->isVisible());

    // No desktop has been named to the simulated programs yet, so the press finds no panel to
    // start and the guidance has to appear.
    rowButton(*page, "permission-microphone")->click();
    pump();
    EXPECT_TRUE(programs->started().empty());
    EXPECT_TRUE(microphoneGuidance->isVisible());
    EXPECT_EQ(microphoneGuidance->text().toStdString(), settingsGuidance(PermissionKind::microphone));
    // All rows give their guidance label the same object name, so the pressed row's label is told
    // apart by its pointer.
    for (auto* other : page->findChildren<QLabel*>("permissionGuidance")) {
        if (other != microphoneGuidance) {
            EXPECT_FALSE(other->isVisible());
        }
    }
    grab(*page, "settings-permission-guidance");

    // The page stays the same while the desktop changes under it: the second press must find the
    // panel, which shows that the desktop is looked up at the press and not when the page is
    // built.
    programs->setDesktops({"ubuntu", "GNOME"});
    programs->setInstalled({"gnome-control-center"});
    rowButton(*page, "permission-microphone")->click();
    pump();
    using Started = platform::sim::SimDesktopPrograms::Started;
    // Compares the whole list, so exactly one program was started over both presses, with "sound"
    // as its only argument.
    EXPECT_EQ(programs->started(), (std::vector<Started>{{"gnome-control-center", {"sound"}}}));
    EXPECT_FALSE(microphoneGuidance->isVisible());
}

// Every text of the page is drawn whole, and the permission card's texts, the explanations of
// where to turn a permission on included, read at 4.5:1 or better against the card.
// TextSizeTest runs this again at larger text sizes and with other fonts.
TEST_F(SettingsViewTest, PermissionTextsReadOnTheCard) {
    auto page = makePage(true);
    withdrawEveryPermission();
    // No desktop is set, so this press brings up the row's guidance and puts that text among those
    // measured below.
    rowButton(*page, "permission-accessibility")->click();
    pump();
    QWidget* card = find(*page, "permissionCard");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(find(*page, "listenerWarning")->isVisible());
    EXPECT_TRUE(find(*page, "microphoneNote")->isVisible());
    // Index 1 is the second row, accessibility; the comparison with settingsGuidance below
    // confirms that the right label was picked.
    QLabel* guidance = page->findChildren<QLabel*>("permissionGuidance").value(1);
    ASSERT_NE(guidance, nullptr);
    EXPECT_TRUE(guidance->isVisible());
    EXPECT_EQ(guidance->text().toStdString(), settingsGuidance(PermissionKind::accessibility));
    grab(*page, "settings-permission-texts");
    // Cut texts are looked for on the whole page, while the contrast check that follows covers
    // just the card.
    EXPECT_THAT(cutTexts(*page), testing::IsEmpty());
    const auto texts = shownTexts(*page, card);
    // Guards the loop below, which would pass without checking anything if no texts were found.
    EXPECT_GE(texts.size(), 10u);
    for (const auto& t : texts) EXPECT_GE(t.contrast(), 4.5) << t.text;
}

TEST_F(SettingsViewTest, AccountCardFollowsTheSignIn) {
    auto page = makePage(true);
    EXPECT_EQ(text(*page, "shownName"), "用户");
    EXPECT_TRUE(text(*page, "idLine").startsWith("用户ID：QN-"));
    EXPECT_TRUE(find(*page, "signOutButton")->isEnabled());
    EXPECT_TRUE(find(*page, "profileMarkGlow")->isVisible());

    click(*page, "editNameButton");
    ASSERT_TRUE(find(*page, "nameEditor")->isVisible());
    auto* field = find<QLineEdit>(*page, "nameField");
    field->setFocus();
    // With everything selected, insert replaces the old name instead of adding to it.
    field->selectAll();
    // The spaces around the name are there to be trimmed: both the shown name and the stored
    // preference must come out as the two characters alone.
    field->insert("  小林  ");
    pump();
    grab(*page, "settings-name-editor");
    click(*page, "saveNameButton");
    EXPECT_FALSE(find(*page, "nameEditor")->isVisible());
    EXPECT_EQ(text(*page, "shownName"), "小林");
    EXPECT_EQ(home.preferences().string(SettingsViewModel::kDisplayNameKey), "小林");

    click(*page, "signOutButton");
    EXPECT_FALSE(auth->isAuthenticated.get());
    EXPECT_EQ(text(*page, "idLine"), "未登录");
    EXPECT_FALSE(find(*page, "signOutButton")->isEnabled());
    EXPECT_FALSE(find(*page, "profileMarkGlow")->isVisible());
    grab(*page, "settings-signed-out");
}

TEST_F(SettingsViewTest, SwitchesAndReplayWriteTheConfiguration) {
    // Stored before the page is built, so the switches start from these values. Each is the
    // opposite of what the presses below should leave, except the polish settings, which start out
    // absent.
    Config start = config->cfg();
    start.polish.reset();
    start.externalEditLearningEnabled = false;
    start.onboardingSeen = true;
    config->setCfg(start);
    auto page = makePage(true);
    auto* emotion = find<ToggleSwitch>(*page, "keepEmotionSwitch");
    auto* learning = find<ToggleSwitch>(*page, "editLearningSwitch");
    // With no polish settings stored, the emotion switch shows on.
    EXPECT_TRUE(emotion->isChecked());
    EXPECT_FALSE(learning->isChecked());

    emotion->click();
    learning->click();
    click(*page, "replayButton");
    // Turning the switch off has to create the whole polish entry, with "standard" and an empty
    // last field beside the false.
    EXPECT_EQ(config->cfg().polish, (PolishConfig{"standard", false, ""}));
    EXPECT_EQ(config->cfg().externalEditLearningEnabled, true);
    EXPECT_EQ(config->cfg().onboardingSeen, false);
    // The configuration in memory changes at once, but the file is read only after the simulated
    // clock has moved on 400 ms, which leaves time for a delayed write.
    home.loop().advance(Millis{400});
    const std::string written = readText(config->filePath());
    // The search includes the space before the colon, so it depends on the JSON writer's layout as
    // well as on the value.
    EXPECT_NE(written.find("\"onboardingSeen\" : false"), std::string::npos) << written;
    EXPECT_NE(written.find("\"externalEditLearningEnabled\" : true"), std::string::npos);

    click(*page, "privacyLink");
    click(*page, "termsLink");
    EXPECT_EQ(opener->opened(),
              (std::vector<std::string>{"https://quillon.app/privacy/", "https://quillon.app/terms/"}));
}

// A screen reader toggles a switch through its accessible action, which changes the switch
// without a click: the setting follows the switch all the same, and showing the stored
// settings writes nothing.
TEST_F(SettingsViewTest, SwitchesFollowedWhateverChangedThem) {
    Config start = config->cfg();
    start.polish.reset();
    start.externalEditLearningEnabled = false;
    config->setCfg(start);
    auto page = makePage(true);
    // The emotion switch shows on for absent settings; setting it up that way must not store the
    // polish entry it stands for.
    EXPECT_EQ(config->cfg().polish, std::nullopt);
    auto* emotion = find<ToggleSwitch>(*page, "keepEmotionSwitch");
    auto* learning = find<ToggleSwitch>(*page, "editLearningSwitch");
    ASSERT_TRUE(emotion && learning);

    // The ASSERT macros return from the enclosing function, so the lambda returns nothing, and a
    // failure in it ends the lambda but not the test. The expectations after the calls still run.
    const auto toggle = [](QWidget* w) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(accessible, nullptr);
        QAccessibleActionInterface* actions = accessible->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        actions->doAction(QAccessibleActionInterface::toggleAction());
    };
    toggle(emotion);
    toggle(learning);
    pump();
    EXPECT_FALSE(emotion->isChecked());
    EXPECT_TRUE(learning->isChecked());
    EXPECT_EQ(config->cfg().polish, (PolishConfig{"standard", false, ""}));
    EXPECT_EQ(config->cfg().externalEditLearningEnabled, true);

    // A change made elsewhere moves the switch.
    Config elsewhere = config->cfg();
    elsewhere.externalEditLearningEnabled = false;
    config->setCfg(elsewhere);
    pump();
    EXPECT_FALSE(learning->isChecked());
    // The switch moved by the change must not write its earlier value back.
    EXPECT_EQ(config->cfg().externalEditLearningEnabled, false);
}

TEST_F(SettingsViewTest, StoredCombinationsShowTheDesktopKeyNames) {
    // Files written with the symbol labels keep them; the page shows names made from the keys.
    const std::string stored =
        R"({"schemaVersion": 1, "revision": 3, "needsReconfiguration": false,
 "dictation": {"primaryKeyCode": 40, "modifierKeyCodes": [59, 58], "trigger": "tapToggle", "origin": "user", "displayLabel": "⌃⌥ K"},
 "quickAnswer": {"primaryKeyCode": 0, "modifierKeyCodes": [55, 56], "trigger": "tapToggle", "origin": "user", "displayLabel": "⌘⇧ A"}})";
    const std::string path = home.dataFile("shortcut-configuration.json");
    writeText(path, stored);
    // Made after the file is written, so that it loads the stored combinations, and before
    // makePage, so that the page gets this store. It replaces the fixture's store and needs an
    // activator of its own.
    store = std::make_shared<ShortcutConfigurationStore>(path, std::nullopt);
    store->setRuntimeActivator([this](const ShortcutConfiguration& c) { return runtime->activate(c); });
    auto page = makePage(true);
    auto* dictation = find(*page, "dictationShortcut");
    auto* quick = find(*page, "quickAnswerShortcut");
    ASSERT_NE(dictation, nullptr);
    ASSERT_NE(quick, nullptr);
    // Both setup views name their label shortcutBinding, so each is searched for within its own
    // view.
    EXPECT_EQ(text(*dictation, "shortcutBinding"), "Ctrl+Alt+K");
    // The stored label puts ⌘ before ⇧, but the page puts Shift before Super: the name's order
    // does not follow the label's.
    EXPECT_EQ(text(*quick, "shortcutBinding"), "Shift+Super+A");
    EXPECT_EQ(store->descriptor(ShortcutAction::dictation).displayLabel, "⌃⌥ K");
    // The comparison is with the exact text written above, so showing the page must not save the
    // file again, even with equal values.
    EXPECT_EQ(readText(path), stored);
    grab(*page, "settings-stored-combinations");
}

}  // namespace
}  // namespace quillon::ui::widgets
