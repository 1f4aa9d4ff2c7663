#pragma once
// The sheet that edits one term: its correct form and its misrecognised forms on one line.
// Only the buttons save or close (Return does nothing); a failed save keeps the sheet open
// with the message.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "termmemory/Hotword.h"
#include "ui/widgets/PageSheet.h"

class QLineEdit;

namespace quillon::ui::widgets {

class QNPrimaryPillButton;

class DictionaryEditSheet : public PageSheet {
public:
    // Returns nothing when saved, else the message to show.
    using OnSave =
        std::function<std::optional<std::string>(const std::string& canonical, const std::vector<std::string>& forms)>;

    DictionaryEditSheet(const Hotword& word, OnSave onSave, QWidget* parent);

    void save() override;

private:
    void updateSaveEnabled();

    OnSave onSave_;
    QLineEdit* canonical_;
    QLineEdit* wrongForms_;
    QNPrimaryPillButton* save_;
};

}  // namespace quillon::ui::widgets
