#include "ui/widgets/PageFactory.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/widgets/OnboardingView.h"
#include "ui/widgets/SettingsView.h"

namespace quillon {

namespace {

// A page that is not built yet shows only its title.
QWidget* titleOnlyPage(RootTab tab, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    auto* title =
        new QLabel(QString::fromUtf8(rootTabTitle(tab).data(), static_cast<int>(rootTabTitle(tab).size())), page);
    title->setObjectName("pageTitle");
    layout->addWidget(title);
    layout->addStretch(1);
    return page;
}

}  // namespace

QWidget* makePage(RootTab tab, QWidget* parent) {
    switch (tab) {
        case RootTab::home:
        case RootTab::history:
        case RootTab::quickQA:
        case RootTab::dictionary:
        case RootTab::memory: return titleOnlyPage(tab, parent);
        case RootTab::settings: return new ui::widgets::SettingsView(parent);
    }
    return titleOnlyPage(tab, parent);
}

QWidget* makeOnboarding(std::function<void()> finished, QWidget* parent) {
    return new ui::widgets::OnboardingView(std::move(finished), parent);
}

}  // namespace quillon
