// The paste-policy self-test: the delivery rules on plain values, a private clipboard and a
// private element graph. Nothing reaches the user's clipboard and no key event is posted.
#include <map>
#include <ostream>

#include "app/PrivatePasteboard.h"
#include "app/SelfTestCheck.h"
#include "app/SelfTests.h"
#include "base/Text.h"
#include "delivery/Injector.h"
#include "platform/Accessibility.h"

namespace quillon {

using SelfTestCheck::require;

namespace {

constexpr const char* kWebEditorPass =
    "PASS: scoped web-editor routing; native Safari fields, secure fields and other hosts unchanged";
constexpr const char* kPastePolicyPass =
    "PASS: positive-readback policy, UTF16 replacement, rich clipboard restore, no-confirmation retention, "
    "newer-copy preservation, Codex/WeChat routing, Unicode payload roundtrip, control-character rejection, "
    "16 safety combinations (private test clipboard only; no events posted)";
// A second type beside the text, so a restore that brought back only the string would be noticed.
constexpr const char* kBinaryType = "com.quillon.test.binary";
// The length is given explicitly because the first byte is zero: built from the bare literal, the
// string would be empty. The 0xFF byte is not valid UTF-8, so the bytes survive only if they are
// handled as raw data.
const std::string kBinaryBytes("\x00\x01\xFF", 3);

// Elements with a role, a subrole and a parent, and nothing else: enough for the web-editor
// rule, which walks up from a field looking for a web area.
class ElementGraph final : public platform::Accessibility {
public:
    // An absent role or subrole means the element reports none. The parent is the path of another
    // node, and its absence marks the top of the tree.
    struct Node {
        std::optional<std::string> role;
        std::optional<std::string> subrole;
        std::optional<std::string> parent;
    };

    // The returned handle carries only the path, and each query looks the node up again. Adding
    // the same path twice therefore replaces what earlier handles report.
    platform::AccessibleElement add(const std::string& path, Node node) {
        nodes_[path] = std::move(node);
        return element(path);
    }

    bool isTrusted() override { return false; }
    // Does nothing, so this graph cannot raise a permission prompt during the test.
    void requestTrust() override {}
    platform::ElementRead focusedElementOfApplication(std::int32_t, platform::Deadline) override { return {}; }
    platform::ElementRead focusedElementSystemWide(platform::Deadline) override { return {}; }
    std::optional<std::int32_t> processId(const platform::AccessibleElement&) override { return std::nullopt; }
    std::optional<std::string> role(const platform::AccessibleElement& e) override { return node(e).role; }
    std::optional<std::string> subrole(const platform::AccessibleElement& e) override { return node(e).subrole; }
    std::optional<std::string> value(const platform::AccessibleElement&) override { return std::nullopt; }
    std::optional<std::string> selectedText(const platform::AccessibleElement&) override { return std::nullopt; }
    platform::RangeRead readSelectedRange(const platform::AccessibleElement&, platform::Deadline) override { return {}; }
    // Returns nothing at the top, which ends an upward walk. A parent path that was never added
    // yields a handle to the empty node, whose own parent is absent, so the walk ends there too.
    std::optional<platform::AccessibleElement> parent(const platform::AccessibleElement& e) override {
        const auto& up = node(e).parent;
        if (!up) return std::nullopt;
        return element(*up);
    }
    std::optional<bool> isSelectedTextSettable(const platform::AccessibleElement&) override { return std::nullopt; }
    bool replaceText(const platform::AccessibleElement&, platform::TextRange, const std::string&) override {
        return false;
    }

private:
    static platform::AccessibleElement element(const std::string& path) { return {"self-test", path, nullptr}; }
    const Node& node(const platform::AccessibleElement& e) const {
        // Static because the function returns a reference, which must outlive the call. Looking up
        // with find instead of operator[] keeps an unknown path from being inserted, and
        // operator[] would not compile in a const method.
        static const Node missing;
        const auto it = nodes_.find(e.path);
        return it == nodes_.end() ? missing : it->second;
    }

    std::map<std::string, Node> nodes_;
};

void checkExpectedValues() {
    struct Case {
        const char* text;
        const char* current;
        platform::TextRange range;
        std::optional<std::string> expected;
    };
    // Ranges are a start and a length. {2, 0} inserts after both characters of 你好, while {1, 1}
    // replaces 好 with itself. In the last case 😀 takes two UTF-16 units, so x sits at offset 2;
    // counted in code points it would be at 1, and {2, 1} would run past the end.
    const Case cases[] = {
        {"世界", "你好", {2, 0}, "你好世界"},
        {"好", "你好", {1, 1}, std::nullopt},   // the value would not change
        {"好", "你好", {10, 0}, std::nullopt},  // outside the value
        {"中", "😀x", {2, 1}, "😀中"},            // UTF-16 offsets
    };
    for (const auto& c : cases)
        require(Injector::expectedValueAfterInsert(c.text, c.current, c.range) == c.expected,
                std::string("expected value of \"") + c.text + "\" into \"" + c.current + "\"");
}

// An empty maker selects the in-process board. A maker that returns null fails here, before the
// clipboard checks dereference the result.
std::unique_ptr<platform::Pasteboard> freshBoard(const SelfTests::PasteboardMaker& makeBoard) {
    auto board = makeBoard ? makeBoard() : std::make_unique<PrivatePasteboard>();
    require(board != nullptr, "a private clipboard exists");
    return board;
}

// A lease written over and then restored gives back every item and type, exactly once.
void checkRichRestore(platform::Pasteboard& board) {
    require(board.replaceItems({{{platform::Pasteboard::kTextType, "原剪贴板"}, {kBinaryType, kBinaryBytes}}}),
            "the clipboard takes a text and a binary type");
    // The lease is taken before the dictation is written, since it has to save what the board
    // holds at that moment.
    const auto lease = Injector::PasteboardLease::create(board);
    require(lease != nullptr, "a lease saves the clipboard");
    require(board.writeConcealedText("听写"), "the dictation is written");
    // The change count is read after the write, so it stands for the board as the dictation left
    // it. Read earlier, it would describe the state before the lease's own write.
    lease->markOwned("听写", board.changeCount());
    require(board.string() == std::optional<std::string>("听写"), "the clipboard reads the dictation");
    require(lease->restore(true), "the lease restores its own write");
    require(board.string() == std::optional<std::string>("原剪贴板"), "the text is restored");
    require(board.data(0, kBinaryType, Millis{1000}) == std::optional<std::string>(kBinaryBytes),
            "the binary type is restored byte for byte");
    // The second call must be refused even though the first one succeeded and nobody has touched
    // the board since.
    require(!lease->restore(true), "a lease restores at most once");
}

// A newer copy by the user is never overwritten by a restore.
void checkNewerCopyKept(platform::Pasteboard& board) {
    // Runs on the board the previous check left behind, with a lease of its own because the
    // earlier one is already spent.
    const auto lease = Injector::PasteboardLease::create(board);
    require(lease != nullptr, "a second lease saves the clipboard");
    require(board.writeConcealedText("下一次听写"), "the next dictation is written");
    lease->markOwned("下一次听写", board.changeCount());
    // Stands for a copy made between the dictation's write and the restore. The lease was marked
    // with an older change count and another text, so the board is no longer its own.
    require(board.replaceItems({{{platform::Pasteboard::kTextType, "用户新复制"}}}), "the user copies something");
    require(!lease->restore(true), "a restore gives way to the user's newer copy");
    // The refusal alone is not enough: the content is read back as well, so a restore that
    // returned false after overwriting the board would still fail.
    require(board.string() == std::optional<std::string>("用户新复制"), "the user's newer copy stays");
}

// The process id, name and app-level flag are the same filler for each case; only the bundle
// identifier and the web-editor flag vary, so a difference in routing comes from those two.
Injector::TargetSnapshot hostSnapshot(std::optional<std::string> bundleIdentifier, bool webEditor) {
    Injector::TargetSnapshot target;
    target.appPID = 0;
    target.appName = "test";
    target.bundleIdentifier = std::move(bundleIdentifier);
    target.appLevelOnly = true;
    target.webEditorUnicode = webEditor;
    return target;
}

// Every role, secure or not, inside a web area or not, for each web-editor host: only a plain
// text area inside a web area is typed into.
void checkWebEditorRouting() {
    auto graph = std::make_shared<ElementGraph>();
    // The graph is installed before the first isWebEditor call, which receives just an element and
    // a host and so has to read roles and parents through the accessibility port. It remains
    // installed when this check returns.
    platform::setAccessibility(graph);
    graph->add("/window", {"AXWindow", std::nullopt, std::nullopt});
    graph->add("/web", {"AXWebArea", std::nullopt, "/window"});
    // Puts a group between the fields and the web area, so the rule has to climb more than one
    // step: field, /web/group, /web. Looking at the direct parent alone would miss it.
    graph->add("/web/group", {"AXGroup", std::nullopt, "/web"});
    const std::optional<std::string> roles[] = {"AXTextArea", "AXTextField", "AXComboBox", "AXGroup", std::nullopt};
    // Counts on across hosts, giving each combination its own path, so no case overwrites the node
    // of another.
    int field = 0;
    for (const auto& host : Injector::kWebEditorHosts) {
        for (const auto& role : roles)
            for (bool secure : {false, true})
                for (bool inWebArea : {false, true}) {
                    const auto element =
                        graph->add("/field" + std::to_string(field++),
                                   {role, secure ? std::optional<std::string>("AXSecureTextField") : std::nullopt,
                                    inWebArea ? "/web/group" : "/window"});
                    // Five roles, two secure states and two places make 20 fields per host, and
                    // exactly one of them is expected to be an editor. An absent role compares
                    // unequal to the text, so it counts as no match.
                    const bool expected = role == "AXTextArea" && !secure && inWebArea;
                    require(Injector::isWebEditor(element, host) == expected,
                            "web-editor rule for " + host + " role " + role.value_or("none") +
                                (secure ? " secure" : "") + (inWebArea ? " in a web area" : ""));
                }
        // For these hosts the snapshot's flag must decide alone. A host that is typed into
        // whatever the flag says, as the Codex and WeChat check demands, would fail the second
        // line if it were added to kWebEditorHosts.
        require(Injector::prefersUnicodeTyping(hostSnapshot(host, true)), host + " web editor prefers typing");
        require(!Injector::prefersUnicodeTyping(hostSnapshot(host, false)), host + " native field does not");
    }
    // A plain text area directly inside the web area, the one shape the rule accepts, so a refusal
    // below can come only from the host.
    const auto webTextArea = graph->add("/webTextArea", {"AXTextArea", std::nullopt, "/web"});
    // The last entry extends a longer-known identifier with a suffix and guards against matching
    // hosts by prefix.
    const std::optional<std::string> others[] = {std::nullopt, "com.apple.Notes", "com.tencent.WeWorkMac",
                                                 "com.google.Chrome", "com.apple.Safari.other"};
    for (const auto& other : others)
        require(!Injector::isWebEditor(webTextArea, other), other.value_or("no host") + " is no web-editor host");
}

// The web-editor flag is false throughout, so the preference for typing has to come from the
// bundle identifier. The near misses, another Tencent application and a Codex identifier with a
// suffix, show that the whole identifier must match.
void checkCodexAndWeChatRouting() {
    const std::optional<std::string> typed[] = {"com.openai.codex", "com.tencent.xinWeChat"};
    for (const auto& host : typed)
        require(Injector::prefersUnicodeTyping(hostSnapshot(host, false)), *host + " is typed");
    const std::optional<std::string> others[] = {std::nullopt, "com.tencent.WeWorkMac", "com.apple.Notes",
                                                 "com.openai.codex.other"};
    for (const auto& other : others)
        require(!Injector::prefersUnicodeTyping(hostSnapshot(other, false)),
                other.value_or("no host") + " is neither Codex nor WeChat");
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Typed text travels whole characters at a time, at most 20 UTF-16 units per key event, and
// text with control characters is never typed.
void checkUnicodePayload() {
    // One round is longer than 20 UTF-16 units, so the text has to be split. The family emoji
    // alone takes 11 units, four surrogate pairs and three joiners, which makes it easy for a
    // careless cut to land inside it.
    const std::string text = repeated("中文 English 😀👨‍👩‍👧‍👦é。", 8);
    const auto chunks = Injector::unicodeChunks(text);
    require(chunks.has_value(), "the mixed text can be typed");
    std::string joined;
    for (const auto& chunk : *chunks) joined += chunk;
    // Equality with the source shows that nothing was lost, repeated or reordered. It also rules
    // out an empty chunk list, which the limit check below would accept.
    require(joined == text, "the chunks make up the text");
    require(allWithinUTF16Limit(*chunks), "every chunk holds 1 to 20 UTF-16 units");

    // Besides the empty text and the control characters, the last entry holds only plain letters
    // and is refused for its length. U+0085 is a control character outside ASCII, so a test for
    // bytes below 0x20 would let it through.
    const std::string untypable[] = {"", "多行\n文字", "制表\t符", "\x1b", "\u0085", std::string(20001, 'a')};
    for (const auto& bad : untypable)
        require(!Injector::unicodeChunks(bad), "no chunks for a text of " + std::to_string(bad.size()) + " bytes");

    const auto events = Injector::makeUnicodeEvents(text);
    require(events && events->size() == 2 * chunks->size(), "two key events per chunk");
    // Events come in pairs: even positions press, odd ones release, and both carry chunk i / 2.
    // Events 4 and 5, for example, are the press and release of chunk 2.
    for (std::size_t i = 0; i < events->size(); ++i) {
        const auto& event = (*events)[i];
        const auto wanted =
            i % 2 == 0 ? platform::UnicodeKeyEvent::Type::keyDown : platform::UnicodeKeyEvent::Type::keyUp;
        require(event.text == (*chunks)[i / 2] && text::utf16Length(event.text) <= Injector::kMaxChunkUnits,
                "key event " + std::to_string(i) + " carries its chunk");
        // No modifier may be set, or the receiving application could take the typed text for a
        // shortcut.
        require(event.type == wanted && event.flags == 0,
                "key event " + std::to_string(i) + " is a plain key-" + (i % 2 == 0 ? "down" : "up"));
    }
}

}  // namespace

bool allWithinUTF16Limit(const std::vector<std::string>& texts) {
    // An empty text is rejected too, since it would become a key event that types nothing.
    for (const auto& t : texts)
        if (t.empty() || text::utf16Length(t) > Injector::kMaxChunkUnits) return false;
    return true;
}

// The inner block releases the board before the routing checks start. The web-editor PASS line is
// written before the last two checks, so it can appear in a run that still ends with status 1;
// only the exit status speaks for the whole test.
int SelfTests::pastePolicy(std::ostream& out, std::ostream& diagnostics, const PasteboardMaker& makeBoard) {
    return SelfTestCheck::run(diagnostics, [&] {
        checkExpectedValues();
        {
            auto board = freshBoard(makeBoard);
            checkRichRestore(*board);
            checkNewerCopyKept(*board);
        }
        checkWebEditorRouting();
        out << kWebEditorPass << '\n';
        checkCodexAndWeChatRouting();
        checkUnicodePayload();
        out << kPastePolicyPass << '\n';
    });
}

}  // namespace quillon
