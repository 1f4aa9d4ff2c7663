#pragma once
// The first-run guide laid over the whole main window: the header, a progress bar of six
// steps and a card with the current step's page, scrolling where the window is too low. It
// draws an OnboardingViewModel; a page is made anew whenever the step changes.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "base/Observable.h"
#include "ui/OnboardingViewModel.h"
#include "ui/ShortcutSetupViewModel.h"

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace quillon::ui::widgets {

class OnboardingProgress;

class OnboardingView : public QWidget {
public:
    OnboardingView(std::function<void()> finished, QWidget* parent = nullptr,
                   OnboardingContent content = OnboardingContent::shared(),
                   OnboardingViewModel::Services services = OnboardingViewModel::Services::shared());
    ~OnboardingView() override;

    OnboardingViewModel& model() { return *model_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The widgets of the current page that follow the model without a rebuild.
    struct PageParts {
        QLabel* permissionIcons[3] = {};
        QLabel* permissionDetails[3] = {};
        QLabel* permissionDone[3] = {};
        QWidget* permissionButtons[3] = {};
        QPointer<QPlainTextEdit> editor;
        QLabel* bindingLabel = nullptr;
        QLabel* practiceDone = nullptr;
        bool focusApplied = false;
    };

    QWidget* makeHeader(QWidget* parent);
    QWidget* makePage(OnboardingStep step);
    void addHeading(QVBoxLayout* column, OnboardingStep step, QWidget* page);
    void addFooter(QVBoxLayout* column, OnboardingStep step, QWidget* page);
    QWidget* makePermissionRows(QWidget* page);
    QWidget* makePracticeCard(const std::string& sample, QWidget* page);
    QWidget* makePracticeEditor(QWidget* page);
    QWidget* makeCompletePage();
    void rebuildPage();
    void refresh();

    std::unique_ptr<OnboardingViewModel> model_;
    ShortcutSetupViewModel::Services shortcutServices_;
    QWidget* mist_ = nullptr;
    OnboardingProgress* progress_ = nullptr;
    QVBoxLayout* cardColumn_ = nullptr;
    QWidget* page_ = nullptr;
    OnboardingStep pageStep_ = OnboardingStep::permissions;
    bool rebuildQueued_ = false;
    PageParts parts_;
    Subscription changes_;
};

}  // namespace quillon::ui::widgets
