#pragma once
// The frame the pages' sheets share: a window-modal dialog padded 24 points with its title
// line, a red message line for a failed save and, at the bottom right, "取消" and the save
// button; Return in a field presses neither.
#include <QDialog>
#include <optional>
#include <string>

class QLabel;
class QVBoxLayout;

namespace quillon::ui::widgets {

class QNPrimaryPillButton;

class PageSheet : public QDialog {
protected:
    PageSheet(const char* objectName, const QString& title, int width, int spacing, QWidget* parent);

    QVBoxLayout* column() const { return column_; }
    // Adds the message line (hidden) and the button row; the save button calls `save`.
    QNPrimaryPillButton* addFooter(const char* errorName, const char* cancelName, const QString& saveTitle,
                                   const char* saveName);
    // A failed save shows its message and keeps the sheet; success closes it.
    void finishSave(const std::optional<std::string>& error);
    virtual void save() = 0;

private:
    QVBoxLayout* column_;
    QLabel* error_ = nullptr;
};

}  // namespace quillon::ui::widgets
