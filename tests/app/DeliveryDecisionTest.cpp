#include <gtest/gtest.h>

#include "app/DeliveryDecision.h"
#include "support/ScriptedDelivery.h"

namespace quillon {
namespace {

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

TEST(DeliveryDecisionTest, NoticesForIndirectDeliveries) {
    EXPECT_FALSE(deliveryNotice(DeliveryMode::inserted));
    EXPECT_FALSE(deliveryNotice(DeliveryMode::pasted));
    EXPECT_EQ(deliveryNotice(DeliveryMode::unconfirmed)->first, "未能确认写入，结果已存历史；剪贴板未改动。");
    EXPECT_EQ(deliveryNotice(DeliveryMode::copied)->first, "未能自动写入，文本已复制，请按 Ctrl+V 粘贴。");
    EXPECT_EQ(deliveryNotice(DeliveryMode::copied)->second, 5);
    EXPECT_EQ(deliveryNotice(DeliveryMode::failed)->first, "写入失败，请重新操作。");
    EXPECT_EQ(deliveryNotice(DeliveryMode::failed)->second, 4);
    // The paste keys went out: the notice never says the text was not written.
    EXPECT_EQ(deliveryNotice(DeliveryMode::pastedUnwatched)->first,
              "文本可能已写入输入框，同时已复制到剪贴板；如果没有出现，请按 Ctrl+V 粘贴。");
    EXPECT_EQ(deliveryNotice(DeliveryMode::pastedUnwatched)->second, 5);
    EXPECT_STREQ(deliveryModeName(DeliveryMode::pastedUnwatched), "pasted_unwatched");
}

}  // namespace
}  // namespace quillon
