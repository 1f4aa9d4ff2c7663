#include "ui/widgets/DictationCorrectionSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "feedback/Palette.h"
#include "feedback/widgets/FloatingWindow.h"
#include "ui/widgets/PlainLabel.h"
#include "ui/widgets/QNPrimaryPillButton.h"

namespace quillon::ui::widgets {

namespace {
using feedback::widgets::toQColor;
using feedback::widgets::uiFont;
namespace Palette = feedback::Palette;
}  // namespace

DictationCorrectionSheet::DictationCorrectionSheet(const HistoryEntry& entry, OnSave onSave, QWidget* parent)
    : QDialog(parent), onSave_(std::move(onSave)) {
    setObjectName("correctionSheet");
    setWindowTitle(QString::fromUtf8("修改文本"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(600);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->addWidget(plainLabel(QString::fromUtf8("修改文本"), uiFont(18, QFont::DemiBold), Palette::ink(), this));
    column->addWidget(plainLabel(QString::fromUtf8("可以自由修改文字和标点，保存后更新这条历史记录。"), uiFont(12),
                                 Palette::inkMuted(), this));

    editor_ = new QPlainTextEdit(QString::fromStdString(entry.text), this);
    editor_->setObjectName("correctionEditor");
    editor_->setFont(uiFont(14));
    editor_->setMinimumHeight(180);
    editor_->setStyleSheet(
        QString("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 12px; padding: 10px; }")
            .arg(toQColor(Palette::cardFillSoft()).name(QColor::HexArgb),
                 toQColor(Palette::hairline().withAlpha(Palette::hairline().alpha * 0.8)).name(QColor::HexArgb)));
    column->addWidget(editor_);

    error_ = plainLabel(QString(), uiFont(11.5, QFont::Medium), feedback::Rgba{1, 0, 0, 0.82}, this);
    error_->setObjectName("correctionError");
    error_->setWordWrap(true);
    error_->hide();
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel =
        new QNPrimaryPillButton(QString::fromUtf8("取消"), {QNPrimaryPillStyle::Kind::secondary, QFont::Normal}, this);
    cancel->setObjectName("correctionCancel");
    auto* saveButton =
        new QNPrimaryPillButton(QString::fromUtf8("保存"), {QNPrimaryPillStyle::Kind::primary, QFont::Normal}, this);
    saveButton->setObjectName("correctionSave");
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
}

void DictationCorrectionSheet::save() {
    const auto error = onSave_(editor_->toPlainText().toStdString());
    if (error) {
        error_->setText(QString::fromStdString(*error));
        error_->show();
        return;
    }
    accept();
}

}  // namespace quillon::ui::widgets
