/*
 * Lays out two captioned one-line fields and a footer whose save button follows the first field.
 * The wrong forms are joined into one line for editing and parsed back into a list on saving. The
 * callback's answer goes to finishSave.
 */
#include "ui/widgets/DictionaryEditSheet.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "base/Text.h"
#include "feedback/Palette.h"
#include "feedback/widgets/FloatingWindow.h"
#include "ui/DictionaryView.h"
#include "ui/widgets/PlainLabel.h"
#include "ui/widgets/QNPrimaryPillButton.h"
#include "ui/widgets/Utf8Text.h"

namespace quillon::ui::widgets {

namespace {
using feedback::widgets::uiFont;
namespace Palette = feedback::Palette;

// A caption above its field, spacing 6.
QVBoxLayout* fieldColumn(const char* caption, QLineEdit* field, QWidget* parent) {
    // The layout has no parent yet; the caller's addLayout takes it over.
    auto* column = new QVBoxLayout();
    column->setSpacing(6);
    column->addWidget(plainLabel(qs(caption), uiFont(12, QFont::Medium), Palette::inkMuted(), parent));
    column->addWidget(field);
    return column;
}
}  // namespace

DictionaryEditSheet::DictionaryEditSheet(const Hotword& word, OnSave onSave, QWidget* parent)
    : PageSheet("editSheet", qs("编辑词条"), 460, 16, parent), onSave_(std::move(onSave)) {
    canonical_ = new QLineEdit(QString::fromStdString(word.term), this);
    canonical_->setObjectName("canonicalField");
    canonical_->setPlaceholderText(qs("例如：澜湾塔"));
    column()->addLayout(fieldColumn("正确写法", canonical_, this));

    wrongForms_ = new QLineEdit(QString::fromStdString(DictionaryView::joinedWrongForms(word)), this);
    wrongForms_->setObjectName("wrongFormsField");
    wrongForms_->setPlaceholderText(qs("多个写法用顿号或逗号分隔"));
    // Kept in a variable so that the hint can go under the field before the column is added.
    auto* forms = fieldColumn("可能的误识别写法", wrongForms_, this);
    forms->addWidget(
        plainLabel(qs("再次听到这些写法时，会直接改成上面的正确写法。"), uiFont(11), Palette::inkMuted(), this));
    column()->addLayout(forms);

    save_ = addFooter("editError", "editCancel", qs("保存并立即生效"), "editSave");
    // Connected after the field got its text, so the first state needs the direct call below.
    // save_ must be set by then.
    connect(canonical_, &QLineEdit::textChanged, this, [this] { updateSaveEnabled(); });
    updateSaveEnabled();
}

// A term of spaces alone disables the button. Trimming serves this check only: save() passes the
// field's text as typed.
void DictionaryEditSheet::updateSaveEnabled() {
    save_->setEnabled(!text::trim(canonical_->text().toStdString()).empty());
}

void DictionaryEditSheet::save() {
    finishSave(
        onSave_(canonical_->text().toStdString(), DictionaryView::parseWrongForms(wrongForms_->text().toStdString())));
}

}  // namespace quillon::ui::widgets
