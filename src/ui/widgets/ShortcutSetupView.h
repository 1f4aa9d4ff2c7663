#pragma once
// Records, verifies and saves the binding of one action, or tests the one in force: a header
// with the title, the status line and the binding chip; the recorded candidate while there is
// one; the buttons; a fixed note. Compact on the settings page, full in the first-run guide.
#include <QWidget>
#include <functional>
#include <memory>

#include "base/Observable.h"
#include "ui/ShortcutSetupViewModel.h"

class QLabel;

namespace quillon::ui::widgets {

class FilledShape;
class QNPrimaryPillButton;

class ShortcutSetupView : public QWidget {
public:
    ShortcutSetupView(ShortcutAction action, bool compact, std::function<void()> onVerified, QWidget* parent = nullptr,
                      ShortcutSetupViewModel::Services services = ShortcutSetupViewModel::Services::shared());
    ~ShortcutSetupView() override;

    ShortcutSetupViewModel& model() { return *model_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeCandidateRow();
    QWidget* makeButtonRow();
    void refresh();

    std::unique_ptr<ShortcutSetupViewModel> model_;
    QLabel* status_ = nullptr;
    FilledShape* chip_ = nullptr;
    QLabel* chipWord_ = nullptr;
    QLabel* binding_ = nullptr;
    FilledShape* candidateRow_ = nullptr;
    QLabel* candidateLabel_ = nullptr;
    QLabel* repeatHint_ = nullptr;
    QNPrimaryPillButton* change_ = nullptr;
    QNPrimaryPillButton* recommended_ = nullptr;
    QNPrimaryPillButton* test_ = nullptr;
    QNPrimaryPillButton* cancel_ = nullptr;
    Subscription changes_;
};

}  // namespace quillon::ui::widgets
