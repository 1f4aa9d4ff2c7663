/*
 * Holds a clipboard's items from before the program's paste and puts them back afterwards, with
 * the clipboard's change count as the check at both ends. A lease comes from create, learns of the
 * program's own write through markOwned, and only then can restore succeed.
 */
#include "delivery/PasteboardLease.h"

#include "base/Text.h"

namespace quillon::Injector {

PasteboardLease::PasteboardLease(platform::Pasteboard& pasteboard, std::vector<platform::PasteboardItem> items)
    : pasteboard_(pasteboard), items_(std::move(items)) {}

std::shared_ptr<PasteboardLease> PasteboardLease::create(platform::Pasteboard& pasteboard) {
    const auto& clock = Clock::shared();
    const MonoTime deadline = clock.now() + kSaveBudget;
    const std::int64_t before = pasteboard.changeCount();
    const auto types = pasteboard.itemTypes();
    std::vector<platform::PasteboardItem> items;
    std::size_t total = 0;
    for (std::size_t i = 0; i < types.size(); ++i) {
        auto& item = items.emplace_back();
        for (const auto& type : types[i]) {
            // The time budget is shared by the reads: when 1400 of the 1500 ms are gone, the next
            // one may take 100 ms.
            const auto left = std::chrono::duration_cast<Millis>(deadline - clock.now());
            if (left <= Millis{0}) return nullptr;
            auto bytes = pasteboard.data(i, type, left);
            if (!bytes) return nullptr;
            total += bytes->size();
            if (total > kMaxBytes) return nullptr;
            item.emplace_back(type, std::move(*bytes));
        }
    }
    // Each type was read by its own request, so without this check the copy could mix two
    // contents.
    if (pasteboard.changeCount() != before) return nullptr;
    return std::make_shared<PasteboardLease>(pasteboard, std::move(items));
}

bool PasteboardLease::ownsPasteboard() const {
    if (!ownedCount_ || *ownedCount_ != pasteboard_.changeCount()) return false;
    // The clipboard's text as its owner presents it: Qt drops a leading U+FEFF as it takes the text.
    const auto current = pasteboard_.string();
    return current && text::withoutLeadingByteOrderMark(*current) == text::withoutLeadingByteOrderMark(text_);
}

bool PasteboardLease::restore(bool wanted) {
    if (!wanted || !ownsPasteboard()) return false;
    // Cleared before the write, so a second call finds no ownership even if replaceItems fails.
    ownedCount_.reset();
    return pasteboard_.replaceItems(items_);
}

void PasteboardLease::markOwned(std::string text, std::int64_t ownedCount) {
    text_ = std::move(text);
    ownedCount_ = ownedCount;
}

}  // namespace quillon::Injector
