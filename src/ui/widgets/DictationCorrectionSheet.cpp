/*
 * Fills the sheet's column from top to bottom: a hint, an editor loaded with the entry's text,
 * then the footer with its error label and buttons. The entry is read only while the sheet is
 * built. Saving passes the editor's text to the callback and hands the answer to finishSave.
 */
#include "ui/widgets/DictationCorrectionSheet.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "feedback/Palette.h"
#include "feedback/widgets/FloatingWindow.h"
#include "ui/widgets/PlainLabel.h"

namespace quillon::ui::widgets {

namespace {
using feedback::widgets::toQColor;
using feedback::widgets::uiFont;
namespace Palette = feedback::Palette;
}  // namespace

DictationCorrectionSheet::DictationCorrectionSheet(const HistoryEntry& entry, OnSave onSave, QWidget* parent)
    : PageSheet("correctionSheet", QString::fromUtf8("修改文本"), 600, 14, parent), onSave_(std::move(onSave)) {
    column()->addWidget(plainLabel(QString::fromUtf8("可以自由修改文字和标点，保存后更新这条历史记录。"), uiFont(12),
                                   Palette::inkMuted(), this));
    editor_ = new QPlainTextEdit(QString::fromStdString(entry.text), this);
    editor_->setObjectName("correctionEditor");
    editor_->setFont(uiFont(14));
    editor_->setMinimumHeight(180);
    // HexArgb writes the alpha into the colour string, so translucent palette colours stay
    // translucent in the style sheet.
    editor_->setStyleSheet(
        QString("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 12px; padding: 10px; }")
            .arg(toQColor(Palette::cardFillSoft()).name(QColor::HexArgb),
                 toQColor(Palette::hairline().withAlpha(Palette::hairline().alpha * 0.8)).name(QColor::HexArgb)));
    column()->addWidget(editor_);
    addFooter("correctionError", "correctionCancel", QString::fromUtf8("保存"), "correctionSave");
}

// An emptied editor reaches onSave_ as an empty string, since nothing is checked here.
void DictationCorrectionSheet::save() {
    finishSave(onSave_(editor_->toPlainText().toStdString()));
}

}  // namespace quillon::ui::widgets
