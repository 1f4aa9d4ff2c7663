#pragma once
// The home page: the hero with the total characters, five usage tiles, today's digest and
// the footnote. Texts are set from the page model whenever a store publishes.
#include <QWidget>
#include <memory>

#include "ui/HomeView.h"

class QLabel;
class QVBoxLayout;

namespace quillon::ui::widgets {

class TextLabel;

class HomePage : public QWidget {
public:
    explicit HomePage(std::unique_ptr<HomeView> view, QWidget* parent = nullptr);
    ~HomePage() override;

    const HomeView& view() const { return *view_; }

private:
    QWidget* makeHero();
    QWidget* makeStatistics();
    QWidget* makeDigestCard();
    void refresh();
    void fillDigest(const HomeDigestCard& card);

    std::unique_ptr<HomeView> view_;
    TextLabel* heroNumber_ = nullptr;
    TextLabel* tiles_[5] = {};
    TextLabel* dayLine_ = nullptr;
    TextLabel* updated_ = nullptr;
    QVBoxLayout* digestBody_ = nullptr;
    QWidget* digestContent_ = nullptr;
};

}  // namespace quillon::ui::widgets
