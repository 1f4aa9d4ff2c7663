/*
 * Puts a fixed text on the clipboard when clicked and shows a confirmation in place of the title
 * for 1200 ms.
 */
#include "ui/widgets/CopyChip.h"

#include "platform/Pasteboard.h"
#include "storage/AppLog.h"

namespace quillon::ui::widgets {

namespace {
constexpr Millis kCopiedFor{1200};
}

CopyChip::CopyChip(const QString& title, std::string text, bool primary, QWidget* parent)
    : QNPrimaryPillButton(
          title, {primary ? QNPrimaryPillStyle::Kind::primary : QNPrimaryPillStyle::Kind::secondary, QFont::Normal},
          parent),
      title_(title),
      text_(std::move(text)) {
    setObjectName("copyChip");
    connect(this, &QPushButton::clicked, this, [this] { copy(); });
}

void CopyChip::copy() {
    assertMainThread();
    using platform::Pasteboard;
    if (!platform::pasteboard().replaceItems({{{Pasteboard::kTextType, text_}}})) {
        // Claiming "copied" for a text that is not on the clipboard would mislead.
        AppLog::write("[ui] copy chip: clipboard write failed length=" + std::to_string(text_.size()));
        // The title stays as it was, and the log gets the text's length in bytes, not its content.
        return;
    }
    setCopied(true);
    const std::uint64_t id = nextReset_++;
    // Filed under a fresh id, so each callback removes its own entry and leaves those of later
    // clicks alone.
    resets_.emplace(id, MainQueue::shared().postAfter(kCopiedFor, [this, id] {
        setCopied(false);
        resets_.erase(id);
    }));
}

void CopyChip::setCopied(bool copied) {
    copied_ = copied;
    setText(copied ? QString::fromUtf8("已复制 ✓") : title_);
    // The two texts differ in width, so the layout has to ask for the size again.
    updateGeometry();
}

}  // namespace quillon::ui::widgets
