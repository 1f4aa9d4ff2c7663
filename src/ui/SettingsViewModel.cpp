/*
 * Backs the settings page: it reads the configuration, the permission monitor, the sign-in state
 * and the preferences on demand and writes changes back to them. Changes of the first three arrive
 * through subscriptions and end in changed(), which tells the page to read again. The preferences
 * have no subscription here, so the name editor calls changed() itself. The draft name and whether
 * the editor is open are the page's own state.
 */
#include "ui/SettingsViewModel.h"

#include "app/ProgramEntry.h"
#include "base/Dispatch.h"
#include "base/Text.h"
#include "platform/Preferences.h"
#include "platform/UrlOpener.h"
#include "storage/AppLog.h"
#include "storage/DataDirectory.h"

namespace quillon {

SettingsViewModel::Services SettingsViewModel::Services::shared() {
    return {ConfigStore::sharedPtr(), PermissionMonitor::shared(), AuthStore::sharedPtr()};
}

SettingsViewModel::SettingsViewModel(Services services) : services_(std::move(services)) {
    configSubscription_ = services_.config->subscribe([this](const Config&) { changed(); });
    permissionSubscription_ = services_.permissions->subscribeChanges([this] { changed(); });
    authSubscription_ = services_.auth->isAuthenticated.subscribe([this](const bool&) { changed(); });
}

Subscription SettingsViewModel::subscribeChanges(std::function<void()> handler) {
    return changes_.subscribe([handler = std::move(handler)](const std::uint64_t&) { handler(); });
}

// The number itself means nothing; adding 1 makes each value differ from the last, so it is
// published as a change.
void SettingsViewModel::changed() {
    changes_.set(changes_.get() + 1);
}

void SettingsViewModel::handleAppear() {
    assertMainThread();
    services_.permissions->start();
    // Permissions can be changed in other programs while the page is out of view, so each
    // appearance asks for fresh values.
    services_.permissions->refresh();
}

// Reads the whole configuration, changes the copy and stores it, so fields the callback leaves
// alone keep their values. Staying on the main thread keeps two such updates from overwriting each
// other.
void SettingsViewModel::update(const std::function<void(Config&)>& change) {
    assertMainThread();
    Config c = services_.config->cfg();
    change(c);
    services_.config->setCfg(std::move(c));
}

bool SettingsViewModel::keepEmotion() const {
    const Config c = services_.config->cfg();
    // A missing polish section counts as true, the same value that setKeepEmotion gives a section
    // it creates.
    return c.polish ? c.polish->keepEmotion : true;
}

void SettingsViewModel::setKeepEmotion(bool value) {
    update([value](Config& c) {
        // The section must exist before its field can be set; an existing one keeps its other
        // fields.
        if (!c.polish) c.polish = PolishConfig{"standard", true, ""};
        c.polish->keepEmotion = value;
    });
}

bool SettingsViewModel::externalEditLearning() const {
    return services_.config->cfg().externalEditLearningEnabled.value_or(true);
}

void SettingsViewModel::setExternalEditLearning(bool value) {
    update([value](Config& c) { c.externalEditLearningEnabled = value; });
}

// RootViewModel shows the guide again once this flag is false and someone is signed in.
void SettingsViewModel::replayOnboarding() {
    update([](Config& c) { c.onboardingSeen = false; });
}

std::array<PermissionRowState, 3> SettingsViewModel::permissionRows() const {
    return quillon::permissionRows(*services_.permissions);
}

std::optional<std::string> SettingsViewModel::microphoneNote() const {
    return microphoneProblem(services_.permissions->microphoneAuthorizationStatus().get());
}

// The case in which permissionRows shows key listening as not granted although the permission
// itself is there.
bool SettingsViewModel::showsListenerWarning() const {
    return services_.permissions->inputMonitoringAuthorized().get() &&
           !services_.permissions->shortcutListenerHealthy().get();
}

void SettingsViewModel::request(PermissionKind kind) {
    requestPermission(*services_.permissions, kind);
}

bool SettingsViewModel::isAuthenticated() const {
    return services_.auth->isAuthenticated.get();
}

std::string SettingsViewModel::displayName() const {
    return platform::preferences().string(kDisplayNameKey).value_or("");
}

// A stored ID wins. Otherwise the first 8 characters of the device identifier are used:
// "ab12cd34ef" gives "QN-AB12CD34".
std::string SettingsViewModel::userId() const {
    if (auto stored = platform::preferences().string(kUserIdKey)) return *stored;
    return "QN-" + text::uppercased(text::prefixCharacters(deviceIdentifier(), 8));
}

// A name of blanks only counts as empty. displayName stays without the placeholder, so the editor
// does not start with it.
std::string SettingsViewModel::shownName() const {
    const std::string name = text::trim(displayName());
    return name.empty() ? "用户" : name;
}

std::string SettingsViewModel::idLine() const {
    return isAuthenticated() ? "用户ID：" + userId() : "未登录";
}

std::string SettingsViewModel::editButtonTitle() const {
    return editingName_ ? "取消" : "修改";
}

// Closing drops the draft, and opening loads the stored name anew, so an abandoned edit does not
// come back.
void SettingsViewModel::toggleNameEditor() {
    if (editingName_) {
        editingName_ = false;
        draftName_.clear();
    } else {
        draftName_ = displayName();
        editingName_ = true;
    }
    changed();
}

void SettingsViewModel::saveName() {
    assertMainThread();
    // The name is stored trimmed, and an empty one makes shownName use its placeholder. A failed
    // write is logged and the editor closes all the same, with the page reading the stored name.
    if (!platform::preferences().setString(kDisplayNameKey, text::trim(draftName_))) {
        AppLog::write("[settings] display_name_saved=false");
    }
    editingName_ = false;
    changed();
}

// The page updates through the isAuthenticated subscription, so changed() is not called here.
void SettingsViewModel::signOut() {
    assertMainThread();
    services_.auth->logout();
}

std::string SettingsViewModel::siteHost() {
    const std::string& url = productSiteURL();
    const auto start = url.find("://");
    const std::string host = start == std::string::npos ? url : url.substr(start + 3);
    return host.substr(0, host.find('/'));
}

// The path brings its own slash, so the site address must not end in one.
std::string SettingsViewModel::privacyPolicyUrl() {
    return productSiteURL() + "/privacy/";
}

std::string SettingsViewModel::termsUrl() {
    return productSiteURL() + "/terms/";
}

// Every link of the page goes through here, so a refused one leaves a log line with its address
// and the caller gets false.
bool SettingsViewModel::openUrl(const std::string& url) {
    const bool opened = platform::urlOpener().open(url);
    if (!opened) AppLog::write("[settings] open_link=false url=" + url);
    return opened;
}

bool SettingsViewModel::openSite() {
    return openUrl(productSiteURL());
}

bool SettingsViewModel::openPrivacyPolicy() {
    return openUrl(privacyPolicyUrl());
}

bool SettingsViewModel::openTerms() {
    return openUrl(termsUrl());
}

}  // namespace quillon
