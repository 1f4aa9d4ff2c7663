#include "platform/qt/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <memory>

#include "base/Text.h"

namespace quillon::platform::qt_impl {

namespace {

QClipboard* clipboard() {
    return QGuiApplication::clipboard();
}

// Targets of the X selection protocol itself, which another owner lists beside its data
// types: they are questions to the owner, not content, and are never saved or restored.
bool isSelectionProtocolTarget(const QString& format) {
    static const QStringList targets = {"TARGETS",          "MULTIPLE",        "TIMESTAMP", "SAVE_TARGETS", "DELETE",
                                        "INSERT_SELECTION", "INSERT_PROPERTY", "INCR",      "ATOM_PAIR"};
    return targets.contains(format);
}

// Whether `held`, a text as Qt gives it back, is `text`. Qt's UTF-8 decoding takes a leading
// U+FEFF for a byte order mark and drops it, on the way in as on the way out; no application
// shows one, so the two are the same text.
bool sameText(const std::optional<std::string>& held, std::string_view text) {
    return held && text::withoutLeadingByteOrderMark(*held) == text::withoutLeadingByteOrderMark(text);
}

// X window ids are 32 bits: a larger number names no window.
std::optional<std::uint32_t> xWindow(std::uint64_t window) {
    if (window == 0 || window > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(window);
}

// Whether Qt can hold `text` as it is: a text that is not UTF-8 would come out otherwise, and is
// refused before the clipboard is touched, so that a refused write leaves the user's clipboard.
bool qtHoldsAsItIs(const std::string& text) {
    return sameText(QString::fromStdString(text).toStdString(), text);
}

// The text with the concealed marker; the clipboard takes ownership.
QMimeData* concealedText(const std::string& text) {
    auto* mime = new QMimeData;
    mime->setText(QString::fromStdString(text));
    mime->setData(Pasteboard::kConcealedType, Pasteboard::kConcealedValue);
    return mime;
}

}  // namespace

QtPasteboard::QtPasteboard() {
    QObject::connect(clipboard(), &QClipboard::dataChanged, &context_, [this] {
        // Our own writes are counted when they are made; this counts everyone else's.
        if (!clipboard()->ownsClipboard()) count_.fetch_add(1);
    });
    requests_.onRequest([this] { requestSeen(); });
}

QtPasteboard::~QtPasteboard() = default;

std::int64_t QtPasteboard::changeCount() {
    return count_.load();
}

std::vector<std::vector<std::string>> QtPasteboard::itemTypes() {
    const QMimeData* mime = clipboard()->mimeData();
    if (!mime) return {};
    std::vector<std::string> types;
    for (const QString& format : mime->formats())
        if (!isSelectionProtocolTarget(format)) types.push_back(format.toStdString());
    if (types.empty()) return {};
    return {types};
}

std::optional<std::string> QtPasteboard::data(std::size_t item, const std::string& type, Millis /*timeout*/) {
    const QMimeData* mime = clipboard()->mimeData();
    if (item != 0 || !mime) return std::nullopt;
    const QString format = QString::fromStdString(type);
    if (!mime->hasFormat(format)) return std::nullopt;
    // An owner that does not answer in time gives empty data, which cannot be told from an
    // empty value: both count as "no data", so such a clipboard is never half restored.
    const QByteArray bytes = mime->data(format);
    if (bytes.isEmpty()) return std::nullopt;
    return bytes.toStdString();
}

std::optional<std::string> QtPasteboard::string() {
    const QMimeData* mime = clipboard()->mimeData();
    if (!mime || !mime->hasText()) return std::nullopt;
    return mime->text().toStdString();
}

bool QtPasteboard::writeConcealedText(const std::string& text) {
    if (!qtHoldsAsItIs(text)) return false;
    requests_.forgetRequests();
    clipboard()->setMimeData(concealedText(text));
    count_.fetch_add(1);
    return sameText(string(), text);
}

bool QtPasteboard::replaceItems(const std::vector<PasteboardItem>& items) {
    requests_.forgetRequests();
    if (items.empty()) {
        clipboard()->clear();
        count_.fetch_add(1);
        return true;
    }
    // One X11 clipboard item: every saved type goes back onto it.
    auto* mime = new QMimeData;
    for (const auto& item : items)
        for (const auto& [type, bytes] : item)
            mime->setData(QString::fromStdString(type), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    clipboard()->setMimeData(mime);
    count_.fetch_add(1);
    return clipboard()->mimeData() != nullptr;
}

bool QtPasteboard::writeConcealedPrimarySelection(const std::string& text) {
    // Without selection support (not X11) there is no primary selection to paste from.
    if (!clipboard()->supportsSelection() || !qtHoldsAsItIs(text)) return false;
    clipboard()->setMimeData(concealedText(text), QClipboard::Selection);
    return sameText(clipboard()->text(QClipboard::Selection).toStdString(), text);
}

// One wait for a request: told once, unless its handle was dropped first.
struct QtPasteboard::Waiter {
    ClipboardRequestWatch::Client client;
    AskedHandler handler;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    bool told = false;
};

ScheduledTask QtPasteboard::whenAskedByClientOf(std::uint64_t window, Millis limit, AskedHandler asked) {
    auto waiter = std::make_shared<Waiter>();
    waiter->handler = std::move(asked);
    ScheduledTask handle(waiter->cancelled);
    const auto id = xWindow(window);
    if (!requests_.available() || !id) {
        QTimer::singleShot(0, &context_, [this, waiter] { tell(waiter, false); });
        return handle;
    }
    waiter->client = requests_.clientOf(*id);
    waiters_.push_back(waiter);
    if (requests_.askedBy(waiter->client)) {
        QTimer::singleShot(0, &context_, [this, waiter] { tell(waiter, true); });
        return handle;
    }
    const int ms = static_cast<int>(std::max<Millis::rep>(limit.count(), 0));
    QTimer::singleShot(ms, &context_, [this, waiter] { tell(waiter, requests_.askedBy(waiter->client)); });
    return handle;
}

void QtPasteboard::requestSeen() {
    // The filter sees the request before Qt answers it: the waits are told once Qt has.
    for (const auto& waiter : waiters_) {
        if (!requests_.askedBy(waiter->client)) continue;
        QTimer::singleShot(0, &context_, [this, waiter] { tell(waiter, true); });
    }
}

void QtPasteboard::tell(const std::shared_ptr<Waiter>& waiter, bool asked) {
    std::erase(waiters_, waiter);
    if (waiter->told || waiter->cancelled->load()) return;
    waiter->told = true;
    // Qt has answered the request by now; the answer must be at the server before the keys that
    // the waiter sends next.
    if (asked) requests_.syncAnswers();
    waiter->handler(asked);
}

std::optional<bool> QtPasteboard::textFetchedByClientOf(std::uint64_t window) {
    const auto id = xWindow(window);
    if (!requests_.available() || !id) return std::nullopt;
    return requests_.textFetchedBy(requests_.clientOf(*id));
}

}  // namespace quillon::platform::qt_impl
