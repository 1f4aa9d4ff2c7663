#include <gtest/gtest.h>

#include "app/DeliveryDecision.h"
#include "support/DeliverAtOnce.h"
#include "support/ScriptedDelivery.h"

namespace quillon {
namespace {

using test::deliver;

using Injector::DirectResult;
using Injector::PasteOutcome;

struct Row {
    const char* name;
    std::function<void(DeliveryRequest&, test::ScriptedDelivery&)> change;
    DeliveryMode mode;
    std::vector<std::string> steps;
};

// The decision over trust, target, target change, secure input, own process, unchanged
// target, secure field, typing preference, the direct answers, the paste and the copy.
TEST(DeliveryDecisionTest, Table) {
    using V = std::vector<std::string>;
    const Row rows[] = {
        {"direct insert", [](auto&, auto&) {}, DeliveryMode::inserted, V{"insert t"}},
        {"typing preferred", [](auto&, auto& d) { d.prefersTyping = true; }, DeliveryMode::inserted, V{"type t"}},
        {"direct uncertain", [](auto&, auto& d) { d.direct = DirectResult::uncertain; }, DeliveryMode::unconfirmed,
         V{"insert t"}},
        {"not attempted, pasted", [](auto&, auto& d) { d.direct = DirectResult::notAttempted; }, DeliveryMode::pasted,
         V{"insert t", "paste t"}},
        {"paste nobody can watch, told as sent and copied",
         [](auto&, auto& d) {
             d.direct = DirectResult::notAttempted;
             d.paste = PasteOutcome::unwatched;
         },
         DeliveryMode::pastedUnwatched, V{"insert t", "paste t"}},
        {"paste fails, copied",
         [](auto&, auto& d) {
             d.direct = DirectResult::notAttempted;
             d.paste = PasteOutcome::notDispatched;
         },
         DeliveryMode::copied, V{"insert t", "paste t", "copy t"}},
        {"paste and copy fail",
         [](auto&, auto& d) {
             d.direct = DirectResult::notAttempted;
             d.paste = PasteOutcome::notDispatched;
             d.copyWorks = false;
         },
         DeliveryMode::failed, V{"insert t", "paste t", "copy t"}},
        {"no trust at start", [](auto& r, auto&) { r.accessibilityAuthorizedAtStart = false; }, DeliveryMode::copied,
         V{"copy t"}},
        {"trust lost", [](auto&, auto& d) { d.trusted = false; }, DeliveryMode::copied, V{"copy t"}},
        {"no target", [](auto& r, auto&) { r.target.reset(); }, DeliveryMode::copied, V{"copy t"}},
        {"target changed", [](auto& r, auto&) { r.pasteTargetChanged = true; }, DeliveryMode::copied, V{"copy t"}},
        {"secure input", [](auto&, auto& d) { d.secureInput = true; }, DeliveryMode::copied, V{"copy t"}},
        {"own process", [](auto&, auto& d) { d.ownPID = 42; }, DeliveryMode::copied, V{"copy t"}},
        {"target moved", [](auto&, auto& d) { d.targetUnchanged = false; }, DeliveryMode::copied, V{"copy t"}},
        {"blocked and copy fails",
         [](auto& r, auto& d) {
             r.pasteTargetChanged = true;
             d.copyWorks = false;
         },
         DeliveryMode::failed, V{"copy t"}},
        {"secure field", [](auto&, auto& d) { d.secureField = true; }, DeliveryMode::copied, V{"copy t"}},
    };
    for (const auto& row : rows) {
        test::ScriptedDelivery scripted;
        DeliveryRequest request{"t", Injector::TargetSnapshot{.appPID = 42, .appName = "Editor"}, true, false};
        request.target->focusedElement = platform::AccessibleElement{":1.5", "/field", nullptr};
        scripted.ownPID = 7;
        row.change(request, scripted);
        EXPECT_EQ(deliver(request, scripted.actions()), row.mode) << row.name;
        EXPECT_EQ(scripted.steps, row.steps) << row.name;
    }
}

// A line feed pasted into a shell would run the line: multi-line text for a terminal is copied.
TEST(DeliveryDecisionTest, MultiLineTextForATerminalIsOnlyCopied) {
    test::ScriptedDelivery scripted;
    scripted.ownPID = 7;
    DeliveryRequest request{
        "ls\nrm -rf x",
        Injector::TargetSnapshot{.appPID = 42, .appName = "Terminal", .bundleIdentifier = "org.gnome.Terminal"}, true,
        false};
    EXPECT_EQ(deliver(request, scripted.actions()), DeliveryMode::copied);
    EXPECT_EQ(scripted.steps, std::vector<std::string>{"copy ls\nrm -rf x"});
    request.text = "one line";
    EXPECT_EQ(deliver(request, scripted.actions()), DeliveryMode::inserted);
    request.text = "two\nlines";
    request.target->bundleIdentifier = "org.gnome.TextEditor";
    request.target->appName = "Text Editor";
    EXPECT_EQ(deliver(request, scripted.actions()), DeliveryMode::inserted);
}

// The text comes from the backend: a control character in it would act in a terminal, as a
// key or as the end of a command line, whichever route it went by. Line ends of every kind make
// it a multi-line text; any other control character, with line ends or without, is told as a
// control character. Nothing of it is typed or pasted; other applications get it as before, and
// clean text still reaches the terminal.
TEST(DeliveryDecisionTest, AControlCharacterNeverReachesATerminal) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<CopyReason> why;  // nothing: the text is clean
    };
    const Case cases[] = {
        {"lone CR", "touch /tmp/x\r明天下午三点开会", CopyReason::multiLine},
        {"CRLF", "ls\r\ntouch /tmp/x", CopyReason::multiLine},
        {"LF", "ls\ntouch /tmp/x", CopyReason::multiLine},
        {"NEL", "ls\u0085touch /tmp/x", CopyReason::multiLine},
        {"line separator", "ls\u2028touch /tmp/x", CopyReason::multiLine},
        {"paragraph separator", "ls\u2029touch /tmp/x", CopyReason::multiLine},
        {"end of a bracketed paste, a command and CR", "好\x1b[201~touch /tmp/x\r", CopyReason::controlCharacter},
        {"OSC title", "\x1b]0;title\x07说明", CopyReason::controlCharacter},
        {"Ctrl+C", "停\x03", CopyReason::controlCharacter},
        {"Ctrl+D", "\x04", CopyReason::controlCharacter},
        {"TAB", "ls\tx", CopyReason::controlCharacter},
        {"DEL", "ls\x7fx", CopyReason::controlCharacter},
        {"C1 control", "ls\u009bx", CopyReason::controlCharacter},
        {"TAB on a second line", "ls\n\tx", CopyReason::controlCharacter},
        {"Chinese with emoji", "请把周报发给王芳 OK 👍", std::nullopt},
        {"no-break space and narrow no-break space", "三点\u00a0开会\u202f好", std::nullopt},
    };
    using V = std::vector<std::string>;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool typed : {true, false}) {
            test::ScriptedDelivery terminal;
            terminal.ownPID = 7;
            if (!typed) terminal.direct = DirectResult::notAttempted;
            DeliveryRequest request{
                c.text, Injector::TargetSnapshot{.appPID = 42, .appName = "", .bundleIdentifier = "konsole"}, true,
                false};
            CopyReason why = CopyReason::notWritten;
            const DeliveryMode mode = deliver(request, terminal.actions(), &why);
            if (c.why) {
                EXPECT_EQ(mode, DeliveryMode::copied);
                EXPECT_EQ(terminal.steps, V{"copy " + c.text});
                EXPECT_EQ(why, *c.why);
            } else if (typed) {
                EXPECT_EQ(mode, DeliveryMode::inserted);
                EXPECT_EQ(terminal.steps, V{"type " + c.text});
            } else {
                EXPECT_EQ(mode, DeliveryMode::pasted);
                EXPECT_EQ(terminal.steps, (V{"type " + c.text, "paste " + c.text}));
            }

            test::ScriptedDelivery editor;
            editor.ownPID = 7;
            editor.prefersTyping = typed;
            editor.direct = DirectResult::notAttempted;
            request.target = Injector::TargetSnapshot{
                .appPID = 42, .appName = "Text Editor", .bundleIdentifier = "org.gnome.TextEditor"};
            EXPECT_EQ(deliver(request, editor.actions()), DeliveryMode::pasted);
            EXPECT_EQ(editor.steps, (V{std::string(typed ? "type " : "insert ") + c.text, "paste " + c.text}));
        }
    }
}

// Why a copy only happened, as the notices tell it: only a check that saw the focus move counts
// as a changed target; one that waited out a silent target says so. A target whose own menu kept
// the focus from the field past the bound answered: its focus moved.
TEST(DeliveryDecisionTest, ACopyOnlyTellsWhy) {
    struct Case {
        const char* name;
        std::function<void(DeliveryRequest&, test::ScriptedDelivery&)> change;
        CopyReason why;
    };
    const Case cases[] = {
        {"focus moved during the session", [](auto& r, auto&) { r.pasteTargetChanged = true; },
         CopyReason::targetChanged},
        {"the check saw another field", [](auto&, auto& d) { d.targetUnchanged = false; }, CopyReason::targetChanged},
        {"the check waited out a silent target",
         [](auto&, auto& d) {
             d.targetUnchanged = false;
             d.targetSilent = true;
         },
         CopyReason::targetSilent},
        {"the check waited out the target's menu",
         [](auto&, auto& d) {
             d.targetUnchanged = false;
             d.targetMenu = true;
         },
         CopyReason::targetChanged},
        {"no trust", [](auto&, auto& d) { d.trusted = false; }, CopyReason::notWritten},
        {"secure field", [](auto&, auto& d) { d.secureField = true; }, CopyReason::notWritten},
        {"the paste could not go out",
         [](auto&, auto& d) {
             d.direct = DirectResult::notAttempted;
             d.paste = PasteOutcome::notDispatched;
         },
         CopyReason::notWritten},
        {"the route's check waited out a silent target",
         [](auto&, auto& d) {
             d.direct = DirectResult::notAttempted;
             d.paste = PasteOutcome::notDispatched;
             d.routeSilent = true;
         },
         CopyReason::targetSilent},
        {"the route's check waited out the target's menu",
         [](auto&, auto& d) {
             d.direct = DirectResult::notAttempted;
             d.paste = PasteOutcome::notDispatched;
             d.routeMenu = true;
         },
         CopyReason::targetChanged},
        {"two lines for a terminal",
         [](auto& r, auto&) {
             r.text = "ls\nrm -rf x";
             r.target->bundleIdentifier = "org.gnome.Terminal";
         },
         CopyReason::multiLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedDelivery scripted;
        scripted.ownPID = 7;
        DeliveryRequest request{"t", Injector::TargetSnapshot{.appPID = 42, .appName = "Editor"}, true, false};
        request.target->focusedElement = platform::AccessibleElement{":1.5", "/field", nullptr};
        c.change(request, scripted);
        CopyReason why = CopyReason::notWritten;
        if (c.why == CopyReason::notWritten) why = CopyReason::targetChanged;  // must be overwritten
        EXPECT_EQ(deliver(request, scripted.actions(), &why), DeliveryMode::copied);
        EXPECT_EQ(why, c.why);
    }
}

// A terminal gets the text typed when one keymap holds it. A longer one goes in with the
// terminal's own key for the clipboard; xterm, whose keys paste the primary selection, gets it
// only copied, to the clipboard and to that selection, and so does a terminal that stayed silent
// through the typing route's check, to the clipboard alone.
TEST(DeliveryDecisionTest, TextATerminalCannotTakeTypedIsPastedWithItsKeyOrCopied) {
    using platform::PasteKey;
    struct Case {
        const char* name;
        const char* bundle;
        PasteKey key;  // the terminal's, in front
        bool silent;
        DeliveryMode mode;
        std::vector<std::string> steps;
        CopyReason why;
    };
    using V = std::vector<std::string>;
    const Case cases[] = {
        {"xfce4-terminal", "xfce4-terminal", PasteKey::controlShiftV, false, DeliveryMode::pasted,
         V{"type t", "paste t"}, CopyReason::notWritten},
        {"konsole", "konsole", PasteKey::controlShiftV, false, DeliveryMode::pasted, V{"type t", "paste t"},
         CopyReason::notWritten},
        {"urxvt", "urxvt", PasteKey::controlAltV, false, DeliveryMode::pasted, V{"type t", "paste t"},
         CopyReason::notWritten},
        {"xterm", "xterm", PasteKey::shiftInsertPrimary, false, DeliveryMode::copied,
         V{"type t", "copy t", "primary t"}, CopyReason::notWritten},
        {"silent konsole", "konsole", PasteKey::controlShiftV, true, DeliveryMode::copied, V{"type t", "copy t"},
         CopyReason::targetSilent},
        // A terminal whose paste key is not known gets no key: any could reach its shell.
        {"mlterm", "mlterm", PasteKey::noKnownKey, false, DeliveryMode::copied, V{"type t", "copy t"},
         CopyReason::notWritten},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedDelivery scripted;
        scripted.ownPID = 7;
        scripted.direct = DirectResult::notAttempted;
        scripted.routeSilent = c.silent;
        scripted.frontKey = c.key;
        DeliveryRequest request{
            "t", Injector::TargetSnapshot{.appPID = 42, .appName = "", .bundleIdentifier = c.bundle}, true, false};
        CopyReason why = CopyReason::notWritten;
        EXPECT_EQ(deliver(request, scripted.actions(), &why), c.mode);
        EXPECT_EQ(scripted.steps, c.steps);
        EXPECT_EQ(why, c.why);
    }
}

// The notice names the paste key of the application the user is in, so the copy goes where that
// key pastes from: the primary selection too where it is xterm's Shift+Insert, whatever the
// delivery's target was, and only there. A copy the key would not paste is a failed one.
TEST(DeliveryDecisionTest, ACopyGoesWhereThePasteKeyInFrontPastesFrom) {
    using platform::PasteKey;
    struct Case {
        const char* name;
        const char* bundle;  // the target's
        const char* text;
        bool targetMoved;
        PasteKey front;
        bool clipboardWorks;
        bool selectionWorks;
        DeliveryMode mode;
        std::vector<std::string> steps;
    };
    using V = std::vector<std::string>;
    const Case cases[] = {
        {"two lines for xterm", "xterm", "ls\nrm x", false, PasteKey::shiftInsertPrimary, true, true,
         DeliveryMode::copied, V{"copy ls\nrm x", "primary ls\nrm x"}},
        {"an editor's text, the user now in xterm", "gedit", "t", true, PasteKey::shiftInsertPrimary, true, true,
         DeliveryMode::copied, V{"copy t", "primary t"}},
        {"xterm's text, the user now in an editor", "xterm", "ls\nrm x", false, PasteKey::controlV, true, true,
         DeliveryMode::copied, V{"copy ls\nrm x"}},
        {"two lines for konsole", "konsole", "ls\nrm x", false, PasteKey::controlShiftV, true, true,
         DeliveryMode::copied, V{"copy ls\nrm x"}},
        {"two lines for urxvt", "urxvt", "ls\nrm x", false, PasteKey::controlAltV, true, true, DeliveryMode::copied,
         V{"copy ls\nrm x"}},
        {"two lines for Eterm", "Eterm", "ls\nrm x", false, PasteKey::shiftInsertPrimary, true, true,
         DeliveryMode::copied, V{"copy ls\nrm x", "primary ls\nrm x"}},
        {"two lines for a terminal whose key is not known", "mlterm", "ls\nrm x", false, PasteKey::noKnownKey, true,
         true, DeliveryMode::copied, V{"copy ls\nrm x"}},
        {"the selection cannot be written", "xterm", "ls\nrm x", false, PasteKey::shiftInsertPrimary, true, false,
         DeliveryMode::failed, V{"copy ls\nrm x", "primary ls\nrm x"}},
        {"the clipboard cannot be written", "xterm", "ls\nrm x", false, PasteKey::shiftInsertPrimary, false, true,
         DeliveryMode::failed, V{"copy ls\nrm x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedDelivery scripted;
        scripted.ownPID = 7;
        scripted.frontKey = c.front;
        scripted.copyWorks = c.clipboardWorks;
        scripted.primarySelectionWorks = c.selectionWorks;
        DeliveryRequest request{
            c.text, Injector::TargetSnapshot{.appPID = 42, .appName = "", .bundleIdentifier = c.bundle}, true, false};
        scripted.targetUnchanged = !c.targetMoved;
        EXPECT_EQ(deliver(request, scripted.actions()), c.mode);
        EXPECT_EQ(scripted.steps, c.steps);
    }
}

// The notices name the paste key of the application the user is in: xterm's Shift+Insert,
// which pastes the primary selection the copy wrote there too, rxvt-unicode's Ctrl+Alt+V; and a
// multi-line text refused for a terminal says why.
TEST(DeliveryDecisionTest, NoticesSayHowToPasteWhereTheUserIs) {
    using platform::PasteKey;
    struct Case {
        DeliveryMode mode;
        CopyReason why;
        PasteKey key;
        const char* dictation;  // nothing: no notice
        const char* rewrite;
    };
    const Case cases[] = {
        {DeliveryMode::inserted, CopyReason::notWritten, PasteKey::controlV, nullptr, nullptr},
        {DeliveryMode::pasted, CopyReason::notWritten, PasteKey::controlV, nullptr, nullptr},
        {DeliveryMode::copied, CopyReason::notWritten, PasteKey::controlV,
         "未能自动写入，文本已复制，请按 Ctrl+V 粘贴。", "未能自动写入，结果已复制，请按 Ctrl+V 粘贴。"},
        {DeliveryMode::copied, CopyReason::notWritten, PasteKey::controlShiftV,
         "未能自动写入，文本已复制，请按 Ctrl+Shift+V 粘贴。", "未能自动写入，结果已复制，请按 Ctrl+Shift+V 粘贴。"},
        {DeliveryMode::copied, CopyReason::notWritten, PasteKey::controlAltV,
         "未能自动写入，文本已复制，请按 Ctrl+Alt+V 粘贴。", "未能自动写入，结果已复制，请按 Ctrl+Alt+V 粘贴。"},
        {DeliveryMode::copied, CopyReason::notWritten, PasteKey::shiftInsertPrimary,
         "未能自动写入，文本已复制，请按 Shift+Insert 粘贴。", "未能自动写入，结果已复制，请按 Shift+Insert 粘贴。"},
        {DeliveryMode::copied, CopyReason::targetSilent, PasteKey::shiftInsertPrimary,
         "未能自动写入，文本已复制，请按 Shift+Insert 粘贴。",
         "目标应用没有及时响应，结果未写入，已复制，请按 Shift+Insert 粘贴。"},
        {DeliveryMode::copied, CopyReason::targetChanged, PasteKey::controlV,
         "未能自动写入，文本已复制，请按 Ctrl+V 粘贴。", "焦点已变化，结果已复制。"},
        {DeliveryMode::copied, CopyReason::targetSilent, PasteKey::controlV,
         "未能自动写入，文本已复制，请按 Ctrl+V 粘贴。",
         "目标应用没有及时响应，结果未写入，已复制，请按 Ctrl+V 粘贴。"},
        {DeliveryMode::copied, CopyReason::multiLine, PasteKey::controlShiftV,
         "文本有多行，直接写入终端会把每一行当作命令执行，所以只复制到了剪贴板；确认无误后请按 Ctrl+Shift+V 粘贴。",
         "文本有多行，直接写入终端会把每一行当作命令执行，所以只复制到了剪贴板；确认无误后请按 Ctrl+Shift+V 粘贴。"},
        {DeliveryMode::copied, CopyReason::multiLine, PasteKey::shiftInsertPrimary,
         "文本有多行，直接写入终端会把每一行当作命令执行，所以只复制到了剪贴板；确认无误后请按 Shift+Insert 粘贴。",
         "文本有多行，直接写入终端会把每一行当作命令执行，所以只复制到了剪贴板；确认无误后请按 Shift+Insert 粘贴。"},
        // A terminal whose paste key is not known: the notice names no key and no menu.
        {DeliveryMode::copied, CopyReason::notWritten, PasteKey::noKnownKey,
         "未能自动写入，文本已复制，请用这个终端自己的粘贴方法粘贴。",
         "未能自动写入，结果已复制，请用这个终端自己的粘贴方法粘贴。"},
        {DeliveryMode::copied, CopyReason::multiLine, PasteKey::noKnownKey,
         "文本有多行，直接写入终端会把每一行当作命令执行，所以只复制到了剪贴板；确认无误后请用这个终端自己的粘贴方法粘贴。",
         "文本有多行，直接写入终端会把每一行当作命令执行，所以只复制到了剪贴板；确认无误后请用这个终端自己的粘贴方法粘贴。"},
        {DeliveryMode::unconfirmed, CopyReason::notWritten, PasteKey::controlV, "未能确认写入，结果已存历史；剪贴板未改动。",
         "未能确认写入，未改动剪贴板；请检查输入框。"},
        {DeliveryMode::failed, CopyReason::notWritten, PasteKey::controlV, "写入失败，请重新操作。",
         "写入失败，请重新操作。"},
        // The paste keys went out: the notice never says the text was not written.
        {DeliveryMode::pastedUnwatched, CopyReason::notWritten, PasteKey::controlV,
         "文本可能已写入输入框，同时已复制到剪贴板；如果没有出现，请按 Ctrl+V 粘贴。",
         "文本可能已写入输入框，同时已复制到剪贴板；如果没有出现，请按 Ctrl+V 粘贴。"},
        {DeliveryMode::pastedUnwatched, CopyReason::notWritten, PasteKey::controlShiftV,
         "文本可能已写入输入框，同时已复制到剪贴板；如果没有出现，请按 Ctrl+Shift+V 粘贴。",
         "文本可能已写入输入框，同时已复制到剪贴板；如果没有出现，请按 Ctrl+Shift+V 粘贴。"},
        {DeliveryMode::pastedUnwatched, CopyReason::notWritten, PasteKey::controlAltV,
         "文本可能已写入输入框，同时已复制到剪贴板；如果没有出现，请按 Ctrl+Alt+V 粘贴。",
         "文本可能已写入输入框，同时已复制到剪贴板；如果没有出现，请按 Ctrl+Alt+V 粘贴。"},
        // Nothing was written and the clipboard keeps the earlier paste: no paste key is named.
        {DeliveryMode::heldBehindPaste, CopyReason::notWritten, PasteKey::controlV,
         "目标窗口还没有读取上一段粘贴的文本，这段未写入，已存历史；剪贴板仍是上一段。",
         "目标窗口还没有读取上一段粘贴的文本，结果未写入；剪贴板仍是上一段，请稍后重试。"},
        // Held behind typed text: the clipboard was not touched, and nothing claims a paste.
        {DeliveryMode::heldBehindTyping, CopyReason::notWritten, PasteKey::controlShiftV,
         "目标窗口还没有读取上一段输入的文本，这段未写入，已存历史；剪贴板未改动。",
         "目标窗口还没有读取上一段输入的文本，结果未写入；剪贴板未改动，请稍后重试。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(deliveryModeName(c.mode)) + " " + std::to_string(static_cast<int>(c.why)) + " " +
                     std::to_string(static_cast<int>(c.key)));
        const auto dictation = deliveryNotice(c.mode, c.why, c.key);
        const auto rewrite = rewriteNotice(c.mode, c.why, c.key);
        ASSERT_EQ(dictation.has_value(), c.dictation != nullptr);
        ASSERT_EQ(rewrite.has_value(), c.rewrite != nullptr);
        if (!c.dictation) continue;
        EXPECT_EQ(dictation->first, c.dictation);
        EXPECT_EQ(rewrite->first, c.rewrite);
    }
    EXPECT_EQ(deliveryNotice(DeliveryMode::copied, CopyReason::notWritten, PasteKey::controlV)->second, 5);
    EXPECT_EQ(deliveryNotice(DeliveryMode::failed, CopyReason::notWritten, PasteKey::controlV)->second, 4);
    EXPECT_EQ(deliveryNotice(DeliveryMode::pastedUnwatched, CopyReason::notWritten, PasteKey::controlV)->second, 5);
    EXPECT_STREQ(deliveryModeName(DeliveryMode::pastedUnwatched), "pasted_unwatched");
}

// A text refused for a terminal because of a control character says so, a dictation's notice as
// a rewrite's, then how to paste it once checked; a copy that failed says only that.
TEST(DeliveryDecisionTest, AControlCharacterRefusedForATerminalIsTold) {
    using platform::PasteKey;
    const std::string lead = "文本含有控制字符，直接写入终端可能被当作按键或命令执行，所以只复制到了剪贴板；确认无误后";
    const std::pair<PasteKey, std::string> cases[] = {
        {PasteKey::controlShiftV, "请按 Ctrl+Shift+V 粘贴。"},
        {PasteKey::shiftInsertPrimary, "请按 Shift+Insert 粘贴。"},
        {PasteKey::noKnownKey, "请用这个终端自己的粘贴方法粘贴。"},
    };
    for (const auto& [key, how] : cases) {
        SCOPED_TRACE(how);
        for (const auto& notice : {deliveryNotice(DeliveryMode::copied, CopyReason::controlCharacter, key),
                                   rewriteNotice(DeliveryMode::copied, CopyReason::controlCharacter, key)}) {
            ASSERT_TRUE(notice);
            EXPECT_EQ(notice->first, lead + how);
            EXPECT_EQ(notice->second, 5);
        }
        EXPECT_EQ(deliveryNotice(DeliveryMode::failed, CopyReason::controlCharacter, key)->first,
                  "写入失败，请重新操作。");
        EXPECT_EQ(rewriteNotice(DeliveryMode::failed, CopyReason::controlCharacter, key)->first,
                  "写入失败，请重新操作。");
    }
}

}  // namespace
}  // namespace quillon
