/*
 * Answers the title, icon and order of the main window's pages from two constant tables. Title and
 * icon are found by the enumeration's value, a page by scanning the titles.
 */
#include "ui/RootTab.h"

#include <array>

namespace quillon {

namespace {

struct TabRow {
    RootTab tab;
    std::string_view title;
    std::string_view icon;
};

// The rows must follow the order of the RootTab enumerators, because rowOf uses the value as
// index: quickQA is 2 and reads the third row. A misplaced row would give another page's title and
// icon without an error.
constexpr std::array<TabRow, 6> kTabs{{
    {RootTab::home, "首页", "house"},
    {RootTab::history, "历史", "clock"},
    {RootTab::quickQA, "快问", "questionmark.bubble"},
    {RootTab::dictionary, "热词", "book"},
    {RootTab::memory, "周报", "doc.text"},
    {RootTab::settings, "设置", "gearshape"},
}};

constexpr std::array<RootTab, 6> kOrder{RootTab::home,       RootTab::history, RootTab::quickQA,
                                        RootTab::dictionary, RootTab::memory,  RootTab::settings};

const TabRow& rowOf(RootTab tab) {
    return kTabs[static_cast<std::size_t>(tab)];
}

}  // namespace

// The span refers to a constant of static storage, so callers may keep it.
std::span<const RootTab> allRootTabs() {
    return kOrder;
}

std::string_view rootTabTitle(RootTab tab) {
    return rowOf(tab).title;
}

std::string_view rootTabIcon(RootTab tab) {
    return rowOf(tab).icon;
}

std::optional<RootTab> rootTabFromTitle(std::string_view title) {
    for (const auto& row : kTabs) {
        if (row.title == title) {
            return row.tab;
        }
    }
    return std::nullopt;
}

}  // namespace quillon
