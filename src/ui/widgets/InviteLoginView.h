#pragma once
// The sign-in screen: one card introducing the product with the Apple sign-in button, the
// service's message under it, a reassurance line and, while a sign-in runs, a progress row.
// Everything it shows follows the shared AuthStore.
#include <QWidget>

#include "ui/InviteLoginViewModel.h"

class QLabel;
class QPushButton;

namespace quillon::ui::widgets {

class InviteLoginView : public QWidget {
public:
    explicit InviteLoginView(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeHeader(QWidget* parent);
    QWidget* makeSignInColumn(QWidget* parent);
    void render();

    InviteLoginViewModel model_;
    QPushButton* button_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* progress_ = nullptr;
};

}  // namespace quillon::ui::widgets
