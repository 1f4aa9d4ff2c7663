#include "ui/widgets/PageFactory.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/widgets/DictionaryPage.h"
#include "ui/widgets/HistoryPage.h"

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
        case RootTab::history: return new ui::widgets::HistoryPage(std::make_unique<HistoryView>(), parent);
        case RootTab::dictionary: return new ui::widgets::DictionaryPage(std::make_unique<DictionaryView>(), parent);
        case RootTab::home:
        case RootTab::quickQA:
        case RootTab::memory:
        case RootTab::settings: return titleOnlyPage(tab, parent);
    }
    return titleOnlyPage(tab, parent);
}

QWidget* makeOnboarding(std::function<void()> finished, QWidget* parent) {
    // Until the guide exists there is nothing to walk through: finish at once.
    if (finished) {
        finished();
    }
    return new QWidget(parent);
}

}  // namespace quillon
