#pragma once
// A saved copy of a clipboard's whole content, made before the program pastes, and written
// back only while the clipboard still holds exactly what the program put there.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Pasteboard.h"

namespace quillon::Injector {

class PasteboardLease {
public:
    // The most data a lease keeps, all items and types together.
    static constexpr std::size_t kMaxBytes = 16 * 1024 * 1024;
    // How long saving may take in all: the clipboard's owner answers each request itself.
    static constexpr Millis kSaveBudget{1500};

    // Saves every item with every type; nothing when a type has no data, the content is too
    // large, saving takes too long, or the content changed while it was read.
    static std::shared_ptr<PasteboardLease> create(platform::Pasteboard& pasteboard);

    // True while the clipboard holds exactly the text the program wrote, at the change count
    // seen right after that write.
    bool ownsPasteboard() const;
    // Writes the saved content back when `wanted` and the lease still owns the clipboard;
    // a lease restores at most once.
    [[nodiscard]] bool restore(bool wanted);
    // Records the program's own write: the text and the change count right after it.
    void markOwned(std::string text, std::int64_t ownedCount);

    const std::vector<platform::PasteboardItem>& items() const { return items_; }
    const std::optional<std::int64_t>& ownedCount() const { return ownedCount_; }
    const std::string& text() const { return text_; }

    PasteboardLease(platform::Pasteboard& pasteboard, std::vector<platform::PasteboardItem> items);

private:
    platform::Pasteboard& pasteboard_;
    const std::vector<platform::PasteboardItem> items_;
    std::optional<std::int64_t> ownedCount_;
    std::string text_;
};

}  // namespace quillon::Injector
