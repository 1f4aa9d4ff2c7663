/*
 * Turns a tab value into a freshly built page and makes the first-run guide in the same manner.
 * Home, quick answers and memory are given models made over shared stores, history and dictionary
 * get default-constructed ones, and settings needs only the parent.
 */
#include "ui/widgets/PageFactory.h"

#include <QWidget>
#include <memory>

#include "ui/widgets/DictionaryPage.h"
#include "ui/widgets/HistoryPage.h"
#include "ui/widgets/HomePage.h"
#include "ui/widgets/MemoryPage.h"
#include "ui/widgets/OnboardingView.h"
#include "ui/widgets/QuickQAPage.h"
#include "ui/widgets/SettingsView.h"

namespace quillon {

QWidget* makePage(RootTab tab, QWidget* parent) {
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a tab is added.
    switch (tab) {
        case RootTab::home: return new ui::widgets::HomePage(HomeView::overSharedStores(), parent);
        case RootTab::history: return new ui::widgets::HistoryPage(std::make_unique<HistoryView>(), parent);
        case RootTab::quickQA: return new ui::widgets::QuickQAPage(QuickQAView::overSharedStores(), parent);
        case RootTab::dictionary: return new ui::widgets::DictionaryPage(std::make_unique<DictionaryView>(), parent);
        case RootTab::memory: return new ui::widgets::MemoryPage(MemoryView::overSharedStores(), parent);
        case RootTab::settings: return new ui::widgets::SettingsView(parent);
    }
    // Every tab has its page; a value outside the enumeration gets an empty one.
    return new QWidget(parent);
}

QWidget* makeOnboarding(std::function<void()> finished, QWidget* parent) {
    // Content and services are left to the constructor's defaults, the shared ones.
    return new ui::widgets::OnboardingView(std::move(finished), parent);
}

}  // namespace quillon
