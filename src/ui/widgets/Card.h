#pragma once
// A titled card: the heading (only when the title is not empty) above the caller's content,
// padded 18 points, stretched to the full width, on a card surface of radius 16.
#include <QString>

#include "ui/widgets/CardSurface.h"

class QLabel;
class QVBoxLayout;

namespace quillon::ui::widgets {

class Card : public CardSurface {
public:
    explicit Card(const QString& title, QWidget* parent = nullptr);

    // The column the caller adds its content to (12 points between items).
    QVBoxLayout* body() const { return body_; }
    // The heading label ("cardTitle"); none for an empty title.
    QLabel* heading() const { return heading_; }

private:
    QVBoxLayout* body_;
    QLabel* heading_ = nullptr;
};

}  // namespace quillon::ui::widgets
