// What the main thread spends on the watch of one paste, from the paste keys to the watch's end
// (kLateWatch), on simulated ports: a target stopped right after the keys, whose one look stays
// unanswered until it runs again; one that answers every look without ever showing the text (a
// busy target), looked at every kVerifyInterval, then every kLateWatchInterval; and one whose field
// shows the text at the first look. Every other task of the program waits for this work on the
// main queue; the desktop test only counts that no operation waited on a stopped target.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "base/Dispatch.h"
#include "base/UniqueHandle.h"
#include "delivery/Injector.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimKeyPoster.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimWorkspace.h"

namespace quillon {
namespace {

using platform::sim::SimAccessibility;

constexpr std::int32_t kPid = 4242;
const std::string kText = "明天上午九点半在三楼会议室开会讨论下季度预算";

// The watch's lines for the user ("[paste] late_watch_ended ...") go nowhere while it lives.
class QuietStandardError {
public:
    QuietStandardError() : saved_(::dup(STDERR_FILENO)) {
        const UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (null) ::dup2(null.get(), STDERR_FILENO);
    }
    ~QuietStandardError() {
        if (saved_) ::dup2(saved_.get(), STDERR_FILENO);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    UniqueFd saved_;
};

// A text field of `kPid` in front, on a virtual clock.
struct Desktop {
    ManualMainLoop loop;
    std::shared_ptr<SimAccessibility> ax = std::make_shared<SimAccessibility>();
    std::shared_ptr<platform::sim::SimPasteboard> board = std::make_shared<platform::sim::SimPasteboard>();
    std::shared_ptr<platform::sim::SimKeyPoster> keys = std::make_shared<platform::sim::SimKeyPoster>();
    std::shared_ptr<platform::sim::SimWorkspace> workspace = std::make_shared<platform::sim::SimWorkspace>();

    Desktop() {
        MainQueue::setShared(&loop);
        Clock::setShared(&loop.manualClock());
        platform::setAccessibility(ax);
        platform::setPasteboard(board);
        platform::setKeyPoster(keys);
        platform::setWorkspace(workspace);
        SimAccessibility::Node field;
        field.pid = kPid;
        field.role = "AXTextField";
        ax->addElement("field", field);
        ax->setApplicationFocus(kPid, "field");
        ax->setSystemWideFocus("field");
        workspace->setFrontmostApplication(platform::RunningApplication{kPid, "com.example.notes", "Notes"});
    }
    ~Desktop() {
        Clock::setShared(nullptr);
        MainQueue::setShared(nullptr);
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    void resetField() {
        auto& field = ax->node("field");
        field.value = "你好";
        field.selection = platform::TextRange{2, 0};
    }
};

enum class Target : std::uint8_t { stopped, busy, landing };

void watchOnePaste(benchmark::State& state, Target kind) {
    Desktop desktop;
    const QuietStandardError quiet;
    desktop.keys->onPaste([&] {
        if (kind == Target::landing) desktop.ax->node("field").value = "你好" + kText;
    });
    int looks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        desktop.resetField();
        const int looksBefore = desktop.ax->looksAsked();
        desktop.ax->holdLooks(kind == Target::stopped);
        const auto target = Injector::captureTarget();
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            Injector::pasteAndVerify(kText, *target, nullptr, [](const Injector::UnseenPaste&) {}));
        desktop.loop.advance(Injector::kLateWatch + Millis{1000});
        if (kind == Target::stopped) {
            // It runs again, and the look it held answers: the watch's time is over.
            desktop.ax->holdLooks(false);
            desktop.ax->answerHeldLooks();
            desktop.loop.runUntilIdle();
        }
        looks += desktop.ax->looksAsked() - looksBefore;
    }
    state.counters["looks"] = benchmark::Counter(looks, benchmark::Counter::kAvgIterations);
}

void BM_WatchOfAStoppedTargetsPaste(benchmark::State& state) {
    watchOnePaste(state, Target::stopped);
}
BENCHMARK(BM_WatchOfAStoppedTargetsPaste)->Unit(benchmark::kMicrosecond);

void BM_WatchOfABusyTargetsPaste(benchmark::State& state) {
    watchOnePaste(state, Target::busy);
}
BENCHMARK(BM_WatchOfABusyTargetsPaste)->Unit(benchmark::kMicrosecond);

void BM_WatchOfAPasteThatLands(benchmark::State& state) {
    watchOnePaste(state, Target::landing);
}
BENCHMARK(BM_WatchOfAPasteThatLands)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillon
