#pragma once
// The settings page without its drawing: the two behaviour options and the guide's replay
// (written through the configuration store), the permission rows, the display name and
// user ID kept in the user defaults, sign-out, and the fixed web pages it links to.
// Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backend/AuthStore.h"
#include "base/Observable.h"
#include "hotkeys/PermissionMonitor.h"
#include "storage/ConfigStore.h"
#include "ui/PermissionRows.h"

namespace quillon {

class SettingsViewModel {
public:
    static constexpr const char* kDisplayNameKey = "quillon.displayName";
    static constexpr const char* kUserIdKey = "quillon.userId";

    // The shared stores unless a test hands in its own.
    struct Services {
        std::shared_ptr<ConfigStore> config;
        std::shared_ptr<PermissionMonitor> permissions;
        std::shared_ptr<AuthStore> auth;
        static Services shared();
    };

    explicit SettingsViewModel(Services services = Services::shared());
    SettingsViewModel(const SettingsViewModel&) = delete;
    SettingsViewModel& operator=(const SettingsViewModel&) = delete;

    // Hears every change of what the page shows.
    [[nodiscard]] Subscription subscribeChanges(std::function<void()> handler);

    // Each time the page appears: the monitor polls and the rows are current at once.
    void handleAppear();

    // Options: absent counts as on.
    bool keepEmotion() const;
    void setKeepEmotion(bool value);
    bool externalEditLearning() const;
    void setExternalEditLearning(bool value);
    // The guide is laid over the window again.
    void replayOnboarding();

    // Permissions.
    std::array<PermissionRowState, 3> permissionRows() const;
    std::optional<std::string> microphoneNote() const;
    // Key listening is granted but the listener does not run.
    bool showsListenerWarning() const;
    void request(PermissionKind kind);

    // Account.
    bool isAuthenticated() const;
    std::string displayName() const;  // as stored
    std::string userId() const;
    // The trimmed name, or "用户".
    std::string shownName() const;
    // "用户ID：" + the ID while signed in, otherwise "未登录".
    std::string idLine() const;
    bool editingName() const { return editingName_; }
    const std::string& draftName() const { return draftName_; }
    std::string editButtonTitle() const;  // "修改" / "取消"
    void toggleNameEditor();
    void setDraftName(std::string text) { draftName_ = std::move(text); }
    void saveName();
    bool signOutEnabled() const { return isAuthenticated(); }
    void signOut();

    // Links. The site's host name labels the share card's link.
    static std::string siteHost();
    static std::string privacyPolicyUrl();
    static std::string termsUrl();
    // False when no application took the address.
    bool openSite();
    bool openPrivacyPolicy();
    bool openTerms();

private:
    void update(const std::function<void(Config&)>& change);
    bool openUrl(const std::string& url);
    void changed();

    Services services_;
    bool editingName_ = false;
    std::string draftName_;
    Published<std::uint64_t, SettingsViewModel> changes_{0};
    Subscription configSubscription_;
    Subscription permissionSubscription_;
    Subscription authSubscription_;
};

}  // namespace quillon
