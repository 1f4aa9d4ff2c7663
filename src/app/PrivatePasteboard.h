#pragma once
// A clipboard that lives only inside this process: the paste-policy self-test exercises the
// clipboard rules on it, so the user's own clipboard is never read or changed.
#include "platform/Pasteboard.h"

namespace quillon {

class PrivatePasteboard : public platform::Pasteboard {
public:
    std::int64_t changeCount() override { return changeCount_; }
    std::vector<std::vector<std::string>> itemTypes() override;
    std::optional<std::string> data(std::size_t item, const std::string& type, Millis timeout) override;
    std::optional<std::string> string() override;
    bool writeConcealedText(const std::string& text) override;
    bool replaceItems(const std::vector<platform::PasteboardItem>& items) override;
    // Nothing outside this process reads it, and the port reads no selection back: the user's
    // own selection is never changed, and there is nothing to keep.
    bool writeConcealedPrimarySelection(const std::string&) override { return true; }
    // Nobody else can ask for this clipboard.
    ScheduledTask whenAskedByClientOf(std::uint64_t, Millis, AskedHandler asked) override {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        MainQueue::shared().post([cancelled, asked = std::move(asked)] {
            if (!cancelled->load()) asked(false);
        });
        return ScheduledTask(cancelled);
    }
    std::optional<bool> textFetchedByClientOf(std::uint64_t) override { return false; }

private:
    std::vector<platform::PasteboardItem> items_;
    std::int64_t changeCount_ = 0;
};

}  // namespace quillon
