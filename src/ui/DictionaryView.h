#pragma once
// The hotwords page without its drawing: the user's own terms, the industry packs (at most
// three), adding, editing, pausing, pinning and deleting one term, the import template and
// the import of a file. All rules live in the dictionary store; the page calls it, keeps
// the derived lists it shows and rebuilds them only when the store publishes.
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Observable.h"
#include "termmemory/Hotword.h"
#include "termmemory/HotwordImport.h"

namespace quillon {

class DictionaryStore;

// One chip of the pack row.
struct IndustryPackChip {
    std::string id;
    std::string name;
    bool selected = false;
    bool full = false;  // not selected while three packs are: dimmed, ignores presses
};

// What an import or a template download tells the user in an alert; the title and text.
struct PageNotice {
    std::string title;
    std::string text;
    bool operator==(const PageNotice&) const = default;
};

class DictionaryView {
public:
    static constexpr std::size_t kLatencyWarningAbove = 1000;
    static constexpr std::string_view kLatencyWarning =
        "⚠️ 热词超过 1000 个会增加识别时延，建议精简";
    static constexpr std::string_view kEditFailedMessage = "保存失败，请重试。";
    static constexpr std::string_view kTemplateFileName = "热词导入模板.xlsx";
    static constexpr std::string_view kTemplateCopyName = "quillon热词导入模板.xlsx";
    static constexpr std::string_view kImportDialogTitle = "选择热词文件（Excel / CSV）";

    explicit DictionaryView(std::shared_ptr<DictionaryStore> store);
    // Over the shared store.
    DictionaryView();

    // Runs after every change of what the page shows.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // The page came on screen: the store fetches the pack catalogue when it is due.
    void appeared();

    // The words without a pack, in the store's order (learned ones included).
    const std::vector<Hotword>& manualWords() const { return manualWords_; }
    // Goes up each time the lists are rebuilt.
    std::uint64_t revision() const { return revision_; }
    // "共 N 个词".
    std::string countText() const;
    bool showsLatencyWarning() const { return manualWords_.size() > kLatencyWarningAbove; }

    // One chip per available pack, in the store's order.
    const std::vector<IndustryPackChip>& packChips() const { return chips_; }
    // Selected packs that are still available.
    std::size_t selectedPackCount() const { return selectedCount_; }
    // "已选择 N/3 个行业".
    std::string selectedPackText() const;
    // A selected pack is deselected (its words go); another is selected unless three are.
    void toggleIndustryPack(const std::string& id);

    // The new-term field.
    const std::string& newWord() const { return newWord_; }
    void setNewWord(std::string text) { newWord_ = std::move(text); }
    // Not trimmed: a field of blanks enables "添加" and the store refuses it.
    bool canAdd() const { return !newWord_.empty(); }
    // Adds the typed text; on success the field empties, else it keeps the text and the
    // store's message shows.
    bool addNewWord();

    // The store's messages, shown as they are.
    std::optional<std::string> loadIssueMessage() const;
    std::optional<std::string> mutationErrorMessage() const;
    std::optional<std::string> industrySyncMessage() const;

    // Context menu and card buttons; the store's result.
    bool togglePause(const Hotword& word);
    bool pin(const Hotword& word);
    bool deleteWord(const Hotword& word);
    // Whether the menu offers "固定保留".
    static bool canPin(const Hotword& word);

    // The edit sheet's save: nothing on success, else the message to show in the sheet.
    std::optional<std::string> saveEdit(const Hotword& word, const std::string& canonical,
                                        const std::vector<std::string>& wrongForms);
    // The wrong forms as the sheet shows them, joined with "、".
    static std::string joinedWrongForms(const Hotword& word);
    // Split at "、", ",", "，" and line feeds, trimmed, empty pieces dropped, order and repeats kept.
    static std::vector<std::string> parseWrongForms(std::string_view text);

    // Where the template comes from: the installed asset, else the copy in the home folder.
    static std::string templateSourcePath();
    // The user's download folder: XDG_DOWNLOAD_DIR of user-dirs.dirs, else ~/Downloads.
    static std::string downloadDirectory();
    // Copies the template into the download folder (replacing an earlier copy only once a
    // complete new one is written) and shows that folder; a notice only when it failed.
    std::optional<PageNotice> downloadTemplate();
    // Reads the picked file on a worker, then adds its terms in one write on the main thread
    // and hands `done` what to tell the user (a file refused by a bound of the import says
    // which). importing() holds in between; another import asked for meanwhile is ignored.
    // Nothing arrives once the view is gone.
    void importHotwordFile(const std::string& path, std::function<void(PageNotice)> done);
    bool importing() const { return importing_; }
    // Adds terms read from a file in one write and says how it went, rows left out for their
    // length included.
    PageNotice addImportedTerms(const HotwordImport::Imported& imported);
    // What a file that gave nothing tells the user, with the line to mend when there is one.
    static PageNotice importFailedNotice(const HotwordImportFailure& failure);

private:
    void rebuild();
    void changed();

    std::shared_ptr<DictionaryStore> store_;
    std::vector<Hotword> manualWords_;
    std::vector<IndustryPackChip> chips_;
    std::size_t selectedCount_ = 0;
    std::uint64_t revision_ = 0;
    std::string newWord_;
    std::function<void()> onChange_;
    std::vector<Subscription> subscriptions_;
    bool importing_ = false;
    // Work that comes back from a worker holds this weakly: gone means the view is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quillon
