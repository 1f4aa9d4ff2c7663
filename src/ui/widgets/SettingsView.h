#pragma once
// The settings page: share card, the two shortcut set-up views, the permissions, the general
// options, the account and the legal links, on one scrolling page. It draws a
// SettingsViewModel and redraws whenever the model reports a change.
#include <QWidget>
#include <array>
#include <memory>

#include "base/Observable.h"
#include "ui/SettingsViewModel.h"
#include "ui/ShortcutSetupViewModel.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillon::ui::widgets {

class QNPrimaryPillButton;
class ToggleSwitch;

class SettingsView : public QWidget {
public:
    explicit SettingsView(QWidget* parent = nullptr,
                          SettingsViewModel::Services services = SettingsViewModel::Services::shared(),
                          ShortcutSetupViewModel::Services shortcuts = ShortcutSetupViewModel::Services::shared());
    ~SettingsView() override;

    SettingsViewModel& model() { return *model_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct PermissionRow {
        QLabel* icon = nullptr;
        QLabel* state = nullptr;
        QPushButton* button = nullptr;
        QLabel* guidance = nullptr;  // what to enable and where, when no settings program opened
    };

    QWidget* makeShareCard(QWidget* parent);
    QWidget* makeShortcutCard(QWidget* parent, const ShortcutSetupViewModel::Services& shortcuts);
    QWidget* makePermissionCard(QWidget* parent);
    QWidget* makeGeneralCard(QWidget* parent);
    QWidget* makeAccountCard(QWidget* parent);
    QWidget* makeLegalLinks(QWidget* parent);
    void refresh();

    std::unique_ptr<SettingsViewModel> model_;
    std::array<PermissionRow, 3> permissionRows_{};
    QLabel* microphoneNote_ = nullptr;
    QLabel* listenerWarning_ = nullptr;
    ToggleSwitch* keepEmotion_ = nullptr;
    ToggleSwitch* editLearning_ = nullptr;
    QWidget* profileMark_ = nullptr;
    QWidget* profileMarkGlow_ = nullptr;
    QLabel* shownName_ = nullptr;
    QLabel* idLine_ = nullptr;
    QNPrimaryPillButton* editName_ = nullptr;
    QNPrimaryPillButton* signOut_ = nullptr;
    QWidget* nameEditor_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    Subscription changes_;
};

}  // namespace quillon::ui::widgets
