#pragma once
// A pill button that copies a text to the clipboard and confirms it with "已复制 ✓" for
// 1.2 s after each press. Pending restores belong to the chip: deleting it cancels them.
#include <cstdint>
#include <map>
#include <string>

#include "base/Dispatch.h"
#include "ui/widgets/QNPrimaryPillButton.h"

namespace quillon::ui::widgets {

class CopyChip : public QNPrimaryPillButton {
public:
    // `primary` picks the primary look, else the secondary one; the label is regular weight.
    CopyChip(const QString& title, std::string text, bool primary, QWidget* parent = nullptr);

    bool copied() const { return copied_; }
    // The text a press copies (pages whose text changes keep the chip).
    void setCopyText(std::string text) { text_ = std::move(text); }

private:
    void copy();
    void setCopied(bool copied);

    QString title_;
    std::string text_;
    bool copied_ = false;
    std::uint64_t nextReset_ = 0;
    // One restore per press, as each press promises its own 1.2 s.
    std::map<std::uint64_t, ScheduledTask> resets_;
};

}  // namespace quillon::ui::widgets
