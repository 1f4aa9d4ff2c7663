#pragma once
// The main window's content: the sign-in screen while nobody is signed in, else the shell
// (sidebar and the current page) with the first-run guide over it until it is finished.
// Screens and pages are made anew on each change; replaced ones are deleted later, since the
// change may come from a button inside them.
#include <QPointer>
#include <QWidget>

#include "ui/RootViewModel.h"
#include "ui/widgets/Sidebar.h"

namespace quillon::ui::widgets {

class RootView : public QWidget {
public:
    explicit RootView(QWidget* parent = nullptr);

    const RootViewModel& model() const { return model_; }
    RootViewModel& model() { return model_; }

    // The widgets on show (null when not shown).
    QWidget* signInScreen() const { return signIn_; }
    QWidget* shell() const { return shell_; }
    QWidget* page() const { return page_; }
    QWidget* onboarding() const { return onboarding_; }
    Sidebar* sidebar() const { return sidebar_; }

private:
    void apply(const RootViewModel::State* previous);
    void showSignIn();
    void showShell();
    void showPage();
    void showOnboarding(bool shown);
    void finishOnboardingLater();
    static void discard(QPointer<QWidget>& widget);

    RootViewModel model_;
    QPointer<QWidget> signIn_;
    QPointer<QWidget> shell_;
    QPointer<Sidebar> sidebar_;
    QPointer<QWidget> pageArea_;
    QPointer<QWidget> page_;
    RootTab pageTab_ = RootTab::home;  // the tab page_ was made for
    QPointer<QWidget> onboarding_;
};

}  // namespace quillon::ui::widgets
