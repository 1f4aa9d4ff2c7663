#pragma once
// The large heading of a page: 25 points, medium weight, a little tighter than normal.
#include <QLabel>

namespace quillon::ui::widgets {

class PageTitle : public QLabel {
public:
    explicit PageTitle(const QString& text, QWidget* parent = nullptr);
};

}  // namespace quillon::ui::widgets
