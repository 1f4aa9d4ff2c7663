#pragma once
// A simulated desktop for delivery tests: one front application ("Notes", pid 4242) whose
// focused text field "field" holds "你好" with the caret at its end.
#include <memory>

#include "delivery/Injector.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimKeyPoster.h"
#include "platform/sim/SimPasteboard.h"
#include "support/TempHome.h"

namespace quillon::test {

// An element of the simulated desktop.
inline platform::sim::SimAccessibility::Node N(std::int32_t pid, std::optional<std::string> role,
                                               std::optional<std::string> subrole = std::nullopt,
                                               std::optional<std::string> value = std::nullopt,
                                               std::optional<platform::TextRange> selection = std::nullopt,
                                               std::optional<std::string> parent = std::nullopt) {
    platform::sim::SimAccessibility::Node n;
    n.pid = pid;
    n.role = std::move(role);
    n.subrole = std::move(subrole);
    n.value = std::move(value);
    n.selection = selection;
    n.parent = std::move(parent);
    return n;
}

class DeliveryFixture : public TempHomeTest {
public:
    static constexpr std::int32_t kPid = 4242;
    // The front window of process `pid`: one window each here.
    static constexpr std::uint64_t kWindowBase = 0x1400000;
    static constexpr std::uint64_t kWindow = kWindowBase + kPid;
    static constexpr std::uint64_t windowOf(std::int32_t pid) { return kWindowBase + static_cast<std::uint64_t>(pid); }

    DeliveryFixture() {
        platform::setAccessibility(ax_);
        platform::setKeyPoster(keys_);
        platform::setPasteboard(board_);
        ax().addElement("field", N(kPid, "AXTextField", std::nullopt, "你好", platform::TextRange{2, 0}));
        ax().setApplicationFocus(kPid, "field");
        ax().setSystemWideFocus("field");
        bringToFront(kPid, "com.example.notes");
    }

    ManualMainLoop& loop() { return home.loop(); }
    platform::sim::SimAccessibility& ax() { return *ax_; }
    platform::sim::SimKeyPoster& keys() { return *keys_; }
    platform::sim::SimPasteboard& board() { return *board_; }

    void bringToFront(std::int32_t pid, std::optional<std::string> bundle = std::nullopt) {
        home.workspace().setFrontmostApplication(platform::RunningApplication{
            .pid = pid, .bundleIdentifier = std::move(bundle), .name = "Notes", .window = windowOf(pid)});
    }
    // The next `reads` reads of `kind` go unanswered, each once the accessibility call's time
    // limit has passed on the virtual clock, as a busy application's reads do.
    static constexpr Millis kCallLimit{500};
    void answerLate(platform::sim::SimAccessibility::Read kind, int reads) {
        ax().leaveReadsUnanswered(kind, reads, [this] { loop().manualClock().advance(kCallLimit); });
    }
    Injector::TargetSnapshot capture() {
        auto target = Injector::captureTarget();
        EXPECT_TRUE(target.has_value());
        return target.value_or(Injector::TargetSnapshot{});
    }

private:
    std::shared_ptr<platform::sim::SimAccessibility> ax_ = std::make_shared<platform::sim::SimAccessibility>();
    std::shared_ptr<platform::sim::SimKeyPoster> keys_ = std::make_shared<platform::sim::SimKeyPoster>();
    std::shared_ptr<platform::sim::SimPasteboard> board_ = std::make_shared<platform::sim::SimPasteboard>();
};

}  // namespace quillon::test
