#include "ui/widgets/DictionaryEditSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "base/Text.h"
#include "feedback/Palette.h"
#include "feedback/widgets/FloatingWindow.h"
#include "ui/DictionaryView.h"
#include "ui/widgets/PlainLabel.h"
#include "ui/widgets/QNPrimaryPillButton.h"

namespace quillon::ui::widgets {

namespace {
using feedback::widgets::uiFont;
namespace Palette = feedback::Palette;

QString qs(const char* s) {
    return QString::fromUtf8(s);
}

// A caption above its field, spacing 6.
QVBoxLayout* fieldColumn(const char* caption, QLineEdit* field, QWidget* parent) {
    auto* column = new QVBoxLayout();
    column->setSpacing(6);
    column->addWidget(plainLabel(qs(caption), uiFont(12, QFont::Medium), Palette::inkMuted(), parent));
    column->addWidget(field);
    return column;
}
}  // namespace

DictionaryEditSheet::DictionaryEditSheet(const Hotword& word, OnSave onSave, QWidget* parent)
    : QDialog(parent), onSave_(std::move(onSave)) {
    setObjectName("editSheet");
    setWindowTitle(qs("编辑词条"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(plainLabel(qs("编辑词条"), uiFont(18, QFont::DemiBold), Palette::ink(), this));

    canonical_ = new QLineEdit(QString::fromStdString(word.term), this);
    canonical_->setObjectName("canonicalField");
    canonical_->setPlaceholderText(qs("例如：澜湾塔"));
    column->addLayout(fieldColumn("正确写法", canonical_, this));

    wrongForms_ = new QLineEdit(QString::fromStdString(DictionaryView::joinedWrongForms(word)), this);
    wrongForms_->setObjectName("wrongFormsField");
    wrongForms_->setPlaceholderText(qs("多个写法用顿号或逗号分隔"));
    auto* forms = fieldColumn("可能的误识别写法", wrongForms_, this);
    forms->addWidget(
        plainLabel(qs("再次听到这些写法时，会直接改成上面的正确写法。"), uiFont(11), Palette::inkMuted(), this));
    column->addLayout(forms);

    error_ = plainLabel(QString(), uiFont(11.5, QFont::Medium), feedback::Rgba{1, 0, 0, 0.82}, this);
    error_->setObjectName("editError");
    error_->setWordWrap(true);
    error_->hide();
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QNPrimaryPillButton(qs("取消"), {QNPrimaryPillStyle::Kind::secondary, QFont::Normal}, this);
    cancel->setObjectName("editCancel");
    save_ = new QNPrimaryPillButton(qs("保存并立即生效"), {QNPrimaryPillStyle::Kind::primary, QFont::Normal}, this);
    save_->setObjectName("editSave");
    // Return in a field must not press a button of the sheet.
    for (QPushButton* b : {static_cast<QPushButton*>(cancel), static_cast<QPushButton*>(save_)}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    connect(canonical_, &QLineEdit::textChanged, this, [this] { updateSaveEnabled(); });
    updateSaveEnabled();
}

void DictionaryEditSheet::updateSaveEnabled() {
    save_->setEnabled(!text::trim(canonical_->text().toStdString()).empty());
}

void DictionaryEditSheet::save() {
    const auto error =
        onSave_(canonical_->text().toStdString(), DictionaryView::parseWrongForms(wrongForms_->text().toStdString()));
    if (error) {
        error_->setText(QString::fromStdString(*error));
        error_->show();
        return;
    }
    accept();
}

}  // namespace quillon::ui::widgets
