/*
 * Lays out a dialog as one column that is filled from the top: the title first, then whatever the
 * derived sheet adds, then the footer. A click on the save button reaches the derived save(), and
 * the sheet reports the outcome through finishSave, which either shows the message or closes the
 * dialog. Fields belong in the column before addFooter is called, or they end up below the
 * buttons.
 */
#include "ui/widgets/PageSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "feedback/Palette.h"
#include "feedback/widgets/FloatingWindow.h"
#include "ui/widgets/PlainLabel.h"
#include "ui/widgets/QNPrimaryPillButton.h"

namespace quillon::ui::widgets {

using feedback::widgets::uiFont;

PageSheet::PageSheet(const char* objectName, const QString& title, int width, int spacing, QWidget* parent)
    : QDialog(parent) {
    setObjectName(objectName);
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(width);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(spacing);
    column_->addWidget(plainLabel(title, uiFont(18, QFont::DemiBold), feedback::Palette::ink(), this));
}

QNPrimaryPillButton* PageSheet::addFooter(const char* errorName, const char* cancelName, const QString& saveTitle,
                                          const char* saveName) {
    error_ = plainLabel(QString(), uiFont(11.5, QFont::Medium), feedback::Rgba{1, 0, 0, 0.82}, this);
    error_->setObjectName(errorName);
    error_->setWordWrap(true);
    // A hidden widget takes no room in a box layout, so the sheet has no gap here until a save
    // fails.
    error_->hide();
    column_->addWidget(error_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel =
        new QNPrimaryPillButton(QString::fromUtf8("取消"), {QNPrimaryPillStyle::Kind::secondary, QFont::Normal}, this);
    cancel->setObjectName(cancelName);
    auto* saveButton = new QNPrimaryPillButton(saveTitle, {QNPrimaryPillStyle::Kind::primary, QFont::Normal}, this);
    saveButton->setObjectName(saveName);
    // Push buttons in a QDialog are auto-default unless told otherwise, and the dialog would click
    // one on Return.
    for (QPushButton* b : {static_cast<QPushButton*>(cancel), static_cast<QPushButton*>(saveButton)}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
    }
    column_->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    return saveButton;
}

// Any engaged optional counts as a failure, even one with an empty text. Reporting one needs
// addFooter to have run, since error_ is null before that.
void PageSheet::finishSave(const std::optional<std::string>& error) {
    if (error) {
        error_->setText(QString::fromStdString(*error));
        error_->show();
        return;
    }
    accept();
}

}  // namespace quillon::ui::widgets
