#pragma once
// The sheet that corrects one history entry: a multi-line editor holding the entry's text,
// the save error in red, "取消" and "保存". The text is saved as typed; an error keeps the
// sheet open, success closes it.
#include <functional>
#include <optional>
#include <string>

#include "storage/HistoryEntry.h"
#include "ui/widgets/PageSheet.h"

class QPlainTextEdit;

namespace quillon::ui::widgets {

class DictationCorrectionSheet : public PageSheet {
public:
    using OnSave = std::function<std::optional<std::string>(const std::string& text)>;

    DictationCorrectionSheet(const HistoryEntry& entry, OnSave onSave, QWidget* parent);

    // "保存": hands the text to onSave; an error shows and the sheet stays.
    void save() override;

private:
    OnSave onSave_;
    QPlainTextEdit* editor_;
};

}  // namespace quillon::ui::widgets
