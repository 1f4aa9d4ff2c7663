#pragma once
// The home page: usage figures over the dictation history, the typing time they saved and
// today's digest. Figures are recomputed whenever one of the three stores publishes, and
// read by the page widget from there (never on every paint). Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Observable.h"

namespace quillon {

class DigestStore;
class HistoryStore;
class MetricsStore;

// Today's digest as the digest card shows it.
struct HomeDigestCard {
    // "更新于 HH:mm · 约每 4 小时刷新一次" when today's digest has a computing time.
    std::optional<std::string> updatedLine;
    std::string line;                // 今日主线; empty: no box
    std::vector<std::string> todos;  // 下一步, in stored order
    // No digest today, or one with nothing to show: the "still recording" texts.
    bool showsEmptyState() const { return line.empty() && todos.empty(); }
    bool operator==(const HomeDigestCard&) const = default;
};

struct HomeFigures {
    std::string totalCharacters;  // the hero number, grouped for the user's locale ("12,345")
    std::string totalDuration;    // 总口述
    std::string minutesSaved;     // 共节约
    std::string daysUsed;         // 已使用
    std::string todayCharacters;  // 今日生成
    std::string mostUsedApp;      // 常用应用
    std::string dayLine;          // "5月3日 · 星期六 · 12 字 · 省 0 分钟"
    HomeDigestCard digest;
    bool operator==(const HomeFigures&) const = default;
};

// Whole minutes saved by dictating `characters` in `seconds` instead of typing them at about
// 40 characters a minute: C / 40 − S / 60 truncated toward zero, never negative. A result
// that is not a finite number (a corrupt duration) counts as 0; one past the 64-bit range is
// clamped to it.
std::int64_t minutesSaved(std::int64_t characters, double seconds);

class HomeView {
public:
    HomeView(std::shared_ptr<HistoryStore> history, std::shared_ptr<MetricsStore> metrics,
             std::shared_ptr<DigestStore> digest);
    // Over the shared stores.
    static std::unique_ptr<HomeView> overSharedStores();
    HomeView(const HomeView&) = delete;
    HomeView& operator=(const HomeView&) = delete;

    const HomeFigures& figures() const { return figures_; }
    // Runs after the figures were recomputed for a store's change.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // The figures of the stores' current state, at the shared clock's time.
    static HomeFigures compute(const HistoryStore& history, const DigestStore& digest);

private:
    void refresh();

    std::shared_ptr<HistoryStore> history_;
    std::shared_ptr<MetricsStore> metrics_;
    std::shared_ptr<DigestStore> digest_;
    HomeFigures figures_;
    std::function<void()> onChange_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace quillon
