#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace quillon {

// The main window's pages, in sidebar order.
enum class RootTab { home, history, quickQA, dictionary, memory, settings };

// Every page in sidebar order.
std::span<const RootTab> allRootTabs();

// The sidebar title, which doubles as the page's stable name.
std::string_view rootTabTitle(RootTab tab);

// The symbol name of the page's sidebar icon.
std::string_view rootTabIcon(RootTab tab);

// Accepts exactly the six sidebar titles.
std::optional<RootTab> rootTabFromTitle(std::string_view title);

}  // namespace quillon
