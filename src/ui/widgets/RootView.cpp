/*
 * Turns the model's state into the widgets on show. The change handler hands the previous state to
 * apply(), which builds either the sign-in screen or the shell with its page, and lays the guide
 * over the shell when the state asks for it. The QPointer members also record what exists: null
 * means the widget has to be built, so whoever drops a widget must clear its pointer too.
 */
#include "ui/widgets/RootView.h"

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "feedback/widgets/BrandMarks.h"
#include "ui/widgets/InviteLoginView.h"
#include "ui/widgets/PageFactory.h"
#include "ui/widgets/Sidebar.h"

namespace quillon::ui::widgets {

RootView::RootView(QWidget* parent) : QWidget(parent) {
    setObjectName("rootView");
    auto* stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setStackingMode(QStackedLayout::StackAll);
    model_.setChangeHandler([this](const RootViewModel::State& previous) { apply(&previous); });
    // There is no previous state yet; null counts as a changed screen, so a start at sign-in
    // builds its view.
    apply(nullptr);
}

void RootView::apply(const RootViewModel::State* previous) {
    const auto& now = model_.state();
    const bool screenChanged = !previous || previous->screen != now.screen;
    if (now.screen == RootScreen::signIn) {
        if (screenChanged) showSignIn();
        return;
    }
    if (!shell_) showShell();
    // After showShell() pageTab_ already matches the model, so a new shell doesn't get its page
    // made twice.
    if (pageTab_ != now.tab) showPage();
    sidebar_->setCurrent(now.tab);
    sidebar_->setHint(QString::fromStdString(now.shortcutHint));
    showOnboarding(now.screen == RootScreen::onboarding);
}

// Takes the pointer by reference to clear it at once. deleteLater() alone would leave it set until
// the event loop runs, and apply() would take a dying shell for a live one.
void RootView::discard(QPointer<QWidget>& widget) {
    if (!widget) return;
    widget->hide();
    widget->deleteLater();
    widget = nullptr;
}

void RootView::showSignIn() {
    discard(shell_);
    discard(onboarding_);
    // These live inside the shell and are deleted with it, so clearing the pointers is enough.
    sidebar_ = nullptr;
    pageArea_ = nullptr;
    page_ = nullptr;
    signIn_ = new InviteLoginView(this);
    layout()->addWidget(signIn_);
    signIn_->show();
}

void RootView::showShell() {
    discard(signIn_);
    shell_ = new QWidget(this);
    shell_->setObjectName("shell");
    auto* row = new QHBoxLayout(shell_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ =
        new Sidebar([this](RootTab tab) { model_.selectTab(tab); }, [this] { model_.openProductSite(); }, shell_);
    row->addWidget(sidebar_);
    pageArea_ = new feedback::widgets::AppMistBackground(shell_);
    pageArea_->setObjectName("pageArea");
    auto* column = new QVBoxLayout(pageArea_);
    column->setContentsMargins(0, 0, 0, 0);
    row->addWidget(pageArea_, 1);
    layout()->addWidget(shell_);
    showPage();
}

void RootView::showPage() {
    discard(page_);
    pageTab_ = model_.tab();
    page_ = makePage(pageTab_, pageArea_);
    pageArea_->layout()->addWidget(page_);
    page_->show();
}

void RootView::showOnboarding(bool shown) {
    if (!shown) {
        discard(onboarding_);
        shell_->show();
        return;
    }
    // Any state change during the guide comes through here, and must not replace the guide already
    // on show.
    if (onboarding_) return;
    // The guide covers the whole window, so the shell is hidden under it.
    shell_->hide();
    onboarding_ = makeOnboarding([this] { finishOnboardingLater(); }, this);
    layout()->addWidget(onboarding_);
    static_cast<QStackedLayout*>(layout())->setCurrentWidget(onboarding_);
    onboarding_->show();
    onboarding_->raise();
}

void RootView::finishOnboardingLater() {
    // The guide calls this from its own buttons, or even while it is being made: the
    // widget it lives in must outlive the call, so the change waits for the event loop.
    QMetaObject::invokeMethod(
        this, [this] { model_.finishOnboarding(); }, Qt::QueuedConnection);
}

}  // namespace quillon::ui::widgets
