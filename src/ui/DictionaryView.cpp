#include "ui/DictionaryView.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "base/Dispatch.h"
#include "base/Files.h"
#include "base/Text.h"
#include "platform/BundleInfo.h"
#include "platform/UrlOpener.h"
#include "storage/AppLog.h"
#include "termmemory/DictionaryStore.h"
#include "termmemory/HotwordImport.h"
#include "termmemory/IndustryPacks.h"

namespace quillon {

namespace {

constexpr std::string_view kTemplateMissingTitle = "未找到模板";
constexpr std::string_view kImportDoneTitle = "导入完成";
constexpr std::string_view kImportFailedTitle = "导入失败";
constexpr std::string_view kImportEmptyText = "没读到热词。请确认在 A 列每行填一个词。";

// The sentences about lines left out because they can be no term, each kind said for what it
// is, each opened by `opening` ("有", or "另有" after what was imported); "" when none was.
std::string leftOutText(const ImportedRows::LeftOut& leftOut, std::string_view opening) {
    std::string text;
    if (leftOut.tooLong > 0)
        text += std::string(opening) + " " + std::to_string(leftOut.tooLong) + " 行超过 " +
                std::to_string(ImportedRows::kMaxTermCharacters) + " 个字，不能作为热词，已跳过。";
    if (leftOut.tooManyMarks > 0)
        text += std::string(opening) + " " + std::to_string(leftOut.tooManyMarks) + " 行在一个字上叠加了超过 " +
                std::to_string(ImportedRows::kMaxNonStarterRun) +
                " 个组合符号（如声调、重音符号），不是正常的文字，不能作为热词，已跳过。";
    return text;
}

// The notice for a text file that cannot be read as UTF-8 from line `line` on. The lines before
// may read as UTF-8 by chance in another encoding (a GBK list whose first line is valid UTF-8
// too), and then the file is sound in its own encoding and only saving it as UTF-8 mends it:
// which of the two it is, only the user can tell.
std::string damagedUtf8Text(std::size_t line) {
    return "第 " + std::to_string(line) +
           " 行无法按 UTF-8 编码读取，无法导入。如果文件是用 GBK 等其他编码保存的，请在文本编辑器中另存为 UTF-8 "
           "编码后再导入；否则请改正这一行后再导入。";
}

// The sentence about the hotwords of a file that a bound of the import left out ("" when none
// was), and the same for the log line. The bounds count hotwords, not the file's rows.
std::string cutText(const HotwordImport::Imported& imported) {
    switch (imported.cut) {
        case ImportedRows::Limit::none: return "";
        case ImportedRows::Limit::rows: {
            const std::string rows = std::to_string(ImportedRows::kMaxRows);
            return "文件中的热词超过 " + rows + " 个，只读取了前 " + rows + " 个，其余的未导入。";
        }
        case ImportedRows::Limit::bytes:
            return "文件中的热词合计超过 " + std::to_string(ImportedRows::kMaxBytes / (1024 * 1024)) +
                   " MB，只读取了前 " + std::to_string(imported.terms.size()) + " 个，其余的未导入。";
    }
    return "";
}

std::string cutLog(const HotwordImport::Imported& imported) {
    switch (imported.cut) {
        case ImportedRows::Limit::none: return "";
        case ImportedRows::Limit::rows: return " cut=rows limit=" + std::to_string(ImportedRows::kMaxRows);
        case ImportedRows::Limit::bytes: return " cut=bytes limit=" + std::to_string(ImportedRows::kMaxBytes);
    }
    return "";
}

// The lines left out, for the log; the marks only when there were any.
std::string leftOutLog(const ImportedRows::LeftOut& leftOut) {
    std::string log = " too_long=" + std::to_string(leftOut.tooLong);
    if (leftOut.tooManyMarks > 0) log += " too_many_marks=" + std::to_string(leftOut.tooManyMarks);
    return log;
}

void logImport(std::size_t added, const HotwordImport::Imported& imported) {
    AppLog::write("[hotwords] import added=" + std::to_string(added) +
                  " read=" + std::to_string(imported.terms.size()) + leftOutLog(imported.leftOut) + cutLog(imported));
}

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

// A local path as a file URL; every byte outside the unreserved set and "/" is escaped, so
// the opener gets a strict URL whatever the folder is called.
std::string fileUrl(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        const bool plain = std::isalnum(c) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain && c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

// The value of XDG_DOWNLOAD_DIR in a user-dirs.dirs text: "$HOME/..." or an absolute path.
std::optional<std::string> userDirsDownload(const std::string& contents, const std::string& home) {
    std::istringstream lines(contents);
    std::string line;
    constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
    while (std::getline(lines, line)) {
        const std::string trimmed = text::trim(line);
        if (!trimmed.starts_with(kKey)) continue;
        std::string value = trimmed.substr(kKey.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.starts_with("$HOME/") && !home.empty()) return home + value.substr(5);
        if (value.starts_with("/")) return value;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

DictionaryView::DictionaryView(std::shared_ptr<DictionaryStore> store) : store_(std::move(store)) {
    assertMainThread();
    rebuild();
    auto refresh = [this](const auto&) {
        rebuild();
        changed();
    };
    subscriptions_.push_back(store_->words.subscribe(refresh));
    subscriptions_.push_back(store_->loadIssueMessage.subscribe(refresh));
    subscriptions_.push_back(store_->mutationErrorMessage.subscribe(refresh));
    subscriptions_.push_back(store_->industrySyncMessage.subscribe(refresh));
    subscriptions_.push_back(store_->publishedCatalog.subscribe(refresh));
}

DictionaryView::DictionaryView() : DictionaryView(DictionaryStore::sharedPtr()) {}

void DictionaryView::appeared() {
    store_->refreshPublishedCatalogIfNeeded();
}

std::string DictionaryView::countText() const {
    return "共 " + std::to_string(manualWords_.size()) + " 个词";
}

std::string DictionaryView::selectedPackText() const {
    return "已选择 " + std::to_string(selectedCount_) + "/" + std::to_string(IndustryPacks::kMaxSelectedPacks) +
           " 个行业";
}

void DictionaryView::toggleIndustryPack(const std::string& id) {
    const auto chip = std::find_if(chips_.begin(), chips_.end(), [&](const auto& c) { return c.id == id; });
    if (chip == chips_.end()) return;
    if (chip->selected) {
        // A failed write publishes its message, which the page shows.
        if (!store_->setIndustryPacks(id)) AppLog::write("[hotwords] pack_deselect_failed");
    } else if (!chip->full) {
        store_->toggleIndustryPack(id);
    }
}

bool DictionaryView::addNewWord() {
    if (!store_->addHotword(newWord_)) return false;
    newWord_.clear();
    changed();
    return true;
}

std::optional<std::string> DictionaryView::loadIssueMessage() const {
    return store_->loadIssueMessage.get();
}
std::optional<std::string> DictionaryView::mutationErrorMessage() const {
    return store_->mutationErrorMessage.get();
}
std::optional<std::string> DictionaryView::industrySyncMessage() const {
    return store_->industrySyncMessage.get();
}

bool DictionaryView::togglePause(const Hotword& word) {
    return store_->setHotwordPaused(word.id, !word.isPaused());
}

bool DictionaryView::pin(const Hotword& word) {
    return store_->pinHotword(word.id);
}

bool DictionaryView::deleteWord(const Hotword& word) {
    return store_->deleteHotword(word.id);
}

bool DictionaryView::canPin(const Hotword& word) {
    return word.memoryStatus != TermMemoryStatus::pinned;
}

std::optional<std::string> DictionaryView::saveEdit(const Hotword& word, const std::string& canonical,
                                                    const std::vector<std::string>& wrongForms) {
    if (store_->updateHotword(word.id, canonical, wrongForms)) return std::nullopt;
    return store_->mutationErrorMessage.get().value_or(std::string(kEditFailedMessage));
}

std::string DictionaryView::joinedWrongForms(const Hotword& word) {
    std::string out;
    for (const auto& form : word.wrongForms.value_or(std::vector<std::string>{})) {
        if (!out.empty()) out += "、";
        out += form;
    }
    return out;
}

std::vector<std::string> DictionaryView::parseWrongForms(std::string_view input) {
    static const std::vector<std::string_view> kSeparators{"、", "，", ",", "\n"};
    std::vector<std::string> out;
    std::size_t start = 0;
    auto take = [&](std::size_t end) {
        std::string piece = text::trim(input.substr(start, end - start));
        if (!piece.empty()) out.push_back(std::move(piece));
    };
    std::size_t i = 0;
    while (i < input.size()) {
        const auto sep = std::find_if(kSeparators.begin(), kSeparators.end(),
                                      [&](std::string_view s) { return input.substr(i).starts_with(s); });
        if (sep == kSeparators.end()) {
            ++i;
            continue;
        }
        take(i);
        i += sep->size();
        start = i;
    }
    take(input.size());
    return out;
}

std::string DictionaryView::templateSourcePath() {
    if (platform::hasBundleInfo()) {
        const std::string installed =
            files::join(platform::bundleInfo().resourceDirectory(), std::string(kTemplateFileName));
        if (files::exists(installed)) return installed;
    }
    return homeDirectory() + "/quillon/assets/" + std::string(kTemplateFileName);
}

std::string DictionaryView::downloadDirectory() {
    const std::string home = homeDirectory();
    const char* xdgConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string configHome = xdgConfig && *xdgConfig == '/' ? xdgConfig : home + "/.config";
    const auto dirs = files::readFile(configHome + "/user-dirs.dirs");
    if (dirs.ok()) {
        if (auto folder = userDirsDownload(dirs.bytes, home)) return *folder;
    }
    return home + "/Downloads";
}

std::optional<PageNotice> DictionaryView::downloadTemplate() {
    const std::string source = templateSourcePath();
    // Read the source before touching the target: a missing template must not cost the
    // user the copy made earlier.
    const auto bytes = files::readFile(source);
    if (!bytes.ok()) return PageNotice{std::string(kTemplateMissingTitle), source};

    const std::string folder = downloadDirectory();
    const std::string target = files::join(folder, std::string(kTemplateCopyName));
    std::string error;
    if (!files::ensureDirectory(folder) || !files::writeFileAtomic(target, bytes.bytes, &error)) {
        AppLog::write("[hotwords] template_copy_failed error=" + error);
        return PageNotice{std::string(kTemplateMissingTitle), source};
    }
    if (!platform::hasUrlOpener() || !platform::urlOpener().open(fileUrl(folder))) {
        AppLog::write("[hotwords] template_reveal_failed");
    }
    return std::nullopt;
}

void DictionaryView::importHotwordFile(const std::string& path, std::function<void(PageNotice)> done) {
    assertMainThread();
    if (importing_) return;
    importing_ = true;
    changed();
    // Reading and unpacking a file takes as long as the file makes it: never on the main thread.
    GlobalQueue::async([path, done = std::move(done), alive = std::weak_ptr<int>(alive_), this] {
        auto imported = HotwordImport::importHotwords(path);
        MainQueue::shared().post([imported = std::move(imported), done, alive, this] {
            if (!alive.lock()) return;  // the page went while the file was read
            importing_ = false;
            const PageNotice notice = imported ? addImportedTerms(*imported) : importFailedNotice(imported.error());
            changed();
            if (done) done(notice);
        });
    });
}

PageNotice DictionaryView::importFailedNotice(const HotwordImportFailure& failure) {
    std::string text =
        failure.damagedUtf8Line ? damagedUtf8Text(*failure.damagedUtf8Line) : std::string(description(failure.kind));
    return {std::string(kImportFailedTitle), std::move(text)};
}

PageNotice DictionaryView::addImportedTerms(const HotwordImport::Imported& imported) {
    const auto& terms = imported.terms;
    if (terms.empty()) {
        logImport(0, imported);
        if (const std::string leftOut = leftOutText(imported.leftOut, "有"); !leftOut.empty())
            return {std::string(kImportDoneTitle),
                    "没读到热词：" + leftOut + "请在 A 列每行填一个词。" + cutText(imported)};
        return {std::string(kImportDoneTitle), std::string(kImportEmptyText) + cutText(imported)};
    }

    // Every new term goes in with one write, so the recogniser is refreshed once; a term the
    // store already has is a duplicate and is left out. The import's terms come trimmed, not
    // blank and without repeats.
    const auto& current = store_->words.get();
    CanonicalTextSet known;
    for (const auto& w : current) known.insert(text::trim(w.term));
    std::vector<Hotword> added;
    for (const auto& term : terms) {
        if (!known.insert(term).second) continue;
        added.push_back(DictionaryStore::manualHotword(term));
    }
    if (!added.empty()) {
        // Newest first, as adding them one by one would put them.
        std::vector<Hotword> next(added.rbegin(), added.rend());
        next.insert(next.end(), current.begin(), current.end());
        if (!store_->persist(std::move(next), std::nullopt, std::nullopt, DictionaryStore::WriteOrigin::userEdit)) {
            return {std::string(kImportFailedTitle),
                    store_->mutationErrorMessage.get().value_or(std::string(kEditFailedMessage))};
        }
    }
    logImport(added.size(), imported);
    // A file read only in part has more terms than were counted.
    const bool whole = imported.cut == ImportedRows::Limit::none;
    std::string text = "新增 " + std::to_string(added.size()) + " 个热词（" + (whole ? "文件共 " : "读取的部分共 ") +
                       std::to_string(terms.size()) + " 个，已自动去重）。" + cutText(imported);
    text += leftOutText(imported.leftOut, "另有");
    return {std::string(kImportDoneTitle), std::move(text)};
}

void DictionaryView::rebuild() {
    ++revision_;
    manualWords_.clear();
    for (const auto& w : store_->words.get()) {
        if (!w.pack) manualWords_.push_back(w);
    }
    const auto available = store_->availableIndustryPacks();
    const auto selected = store_->selectedIndustryPackIDs();
    selectedCount_ = static_cast<std::size_t>(
        std::count_if(available.begin(), available.end(), [&](const auto& id) { return selected.count(id) > 0; }));
    chips_.clear();
    for (const auto& id : available) {
        const bool isSelected = selected.count(id) > 0;
        chips_.push_back({id, store_->industryPackName(id), isSelected,
                          !isSelected && selectedCount_ >= IndustryPacks::kMaxSelectedPacks});
    }
}

void DictionaryView::changed() {
    if (onChange_) onChange_();
}

}  // namespace quillon
