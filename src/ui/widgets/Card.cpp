/*
 * Lays out a padded column on a rounded surface, with an optional heading as its first item, so
 * content added later through body() falls below it.
 */
#include "ui/widgets/Card.h"

#include <QLabel>
#include <QVBoxLayout>

#include "feedback/widgets/FloatingWindow.h"

namespace quillon::ui::widgets {

Card::Card(const QString& title, QWidget* parent) : CardSurface(16, parent), body_(new QVBoxLayout(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    body_->setContentsMargins(18, 18, 18, 18);
    body_->setSpacing(12);
    body_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    if (!title.isEmpty()) {
        heading_ = new QLabel(title, this);
        heading_->setObjectName("cardTitle");
        // Markup in a title is shown as written instead of being detected as rich text.
        heading_->setTextFormat(Qt::PlainText);
        QFont font = feedback::widgets::uiFont(15, QFont::Medium);
        font.setLetterSpacing(QFont::AbsoluteSpacing, -0.1);
        heading_->setFont(font);
        body_->addWidget(heading_);
    }
}

}  // namespace quillon::ui::widgets
