#include "ui/widgets/PageFactory.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/widgets/HomePage.h"
#include "ui/widgets/MemoryPage.h"
#include "ui/widgets/OnboardingView.h"
#include "ui/widgets/QuickQAPage.h"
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
        case RootTab::home: return new ui::widgets::HomePage(HomeView::overSharedStores(), parent);
        case RootTab::history: return titleOnlyPage(tab, parent);
        case RootTab::quickQA: return new ui::widgets::QuickQAPage(QuickQAView::overSharedStores(), parent);
        case RootTab::dictionary: return titleOnlyPage(tab, parent);
        case RootTab::memory: return new ui::widgets::MemoryPage(MemoryView::overSharedStores(), parent);
        case RootTab::settings: return new ui::widgets::SettingsView(parent);
    }
    return titleOnlyPage(tab, parent);
}

QWidget* makeOnboarding(std::function<void()> finished, QWidget* parent) {
    return new ui::widgets::OnboardingView(std::move(finished), parent);
}

}  // namespace quillon
