/*
 * Checks that each tab's title leads back to that tab, and that near misses, such as a trailing
 * space or half a title, give none.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/RootTab.h"

namespace quillon {

TEST(RootTabTest, TitlesRoundTripAndNothingElseIsATab) {
    std::string order;
    for (RootTab tab : allRootTabs()) {
        order += rootTabTitle(tab);
        EXPECT_EQ(rootTabFromTitle(rootTabTitle(tab)), tab);
    }
    // Joining the titles pins their wording and their order together.
    EXPECT_EQ(order, "首页历史快问热词周报设置");
    for (const char* other : {"", "首页 ", "Home", "设"}) {
        EXPECT_FALSE(rootTabFromTitle(other).has_value()) << other;
    }
}

}  // namespace quillon
