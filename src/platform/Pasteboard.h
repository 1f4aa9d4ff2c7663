#pragma once
// The clipboard: its items with every type they offer, a change counter, and writes; and the
// primary selection, which some terminals paste instead.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Clock.h"
#include "base/Dispatch.h"

namespace quillon::platform {

// One clipboard item: (type, data) pairs in the order the owner offers them.
using PasteboardItem = std::vector<std::pair<std::string, std::string>>;

class Pasteboard {
public:
    // The type of plain text.
    static constexpr const char* kTextType = "text/plain";
    // Marks clipboard text as not for clipboard histories (the desktop's password-manager hint).
    static constexpr const char* kConcealedType = "x-kde-passwordManagerHint";
    static constexpr const char* kConcealedValue = "secret";

    virtual ~Pasteboard() = default;
    // A number that changes with every change of the content, this program's writes included.
    virtual std::int64_t changeCount() = 0;
    // The types each item offers, in order; empty for an empty clipboard.
    virtual std::vector<std::vector<std::string>> itemTypes() = 0;
    // The data of one type of one item; nothing when it cannot be had within `timeout`.
    virtual std::optional<std::string> data(std::size_t item, const std::string& type, Millis timeout) = 0;
    // The plain text on the clipboard; nothing when there is none.
    virtual std::optional<std::string> string() = 0;
    // Replaces the content with `text` plus the concealed marker; false when the text was not
    // written. A text the clipboard cannot hold as it is is refused with the content left as it was.
    virtual bool writeConcealedText(const std::string& text) = 0;
    // Replaces the content with `items` (none empties the clipboard); false when they were not written.
    virtual bool replaceItems(const std::vector<PasteboardItem>& items) = 0;
    // Makes `text` the primary selection (what xterm pastes), with the concealed marker; the
    // clipboard and its change count stay. False when the text was not written.
    virtual bool writeConcealedPrimarySelection(const std::string& text) = 0;
    // Tells `asked` once, on the main queue, whether the client that made window `window` (the
    // X connection the X server names as its creator, whatever the window says of its process)
    // asked anything (its types or its data) of the content this program wrote last: true as soon
    // as it has, false once `limit` has passed without it. The main loop serves the clipboard
    // meanwhile and runs its other work as always; dropping the handle cancels the call. Tells
    // false on the main queue's next turn where who asks cannot be told, or for window 0.
    using AskedHandler = std::function<void(bool asked)>;
    virtual ScheduledTask whenAskedByClientOf(std::uint64_t window, Millis limit, AskedHandler asked) = 0;
    // Whether the client that made window `window` has fetched the text of the content this
    // program wrote last, not only asked which types it offers; nothing where who fetches cannot
    // be told, or for window 0.
    virtual std::optional<bool> textFetchedByClientOf(std::uint64_t window) = 0;
};

// The process-wide (general) Pasteboard: installed once at start-up. Aborts when none was installed.
Pasteboard& pasteboard();
void setPasteboard(std::shared_ptr<Pasteboard> instance);
bool hasPasteboard();

}  // namespace quillon::platform
