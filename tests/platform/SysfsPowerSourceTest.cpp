// Mains or battery from a power-supply folder laid out as the kernel does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/linux/SysfsPowerSource.h"

namespace quillon::platform::linux_impl {
namespace {

namespace fs = std::filesystem;

TEST(SysfsPowerSourceTest, FirstSupplyThatReportsAStateDecides) {
    using Supply = std::map<std::string, std::string>;  // file -> content
    // With no supplies the root exists but is empty, and the answer is mains. The same holds when
    // no supply has an `online` or `status` file, as with hidpp_battery_0 and ucsi. An offline AC
    // gives false even though BAT0 says Charging.
    const struct {
        const char* name;
        std::map<std::string, Supply> supplies;
        bool onAC;
    } cases[] = {
        {"no supplies", {}, true},
        {"mains online", {{"AC", {{"type", "Mains"}, {"online", "1"}}}}, true},
        {"mains offline before a battery",
         {{"AC", {{"type", "Mains"}, {"online", "0"}}}, {"BAT0", {{"type", "Battery"}, {"status", "Charging"}}}},
         false},
        {"battery discharging", {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}}}, false},
        {"battery full", {{"BAT0", {{"type", "Battery"}, {"status", "Full"}}}}, true},
        {"only supplies that say nothing",
         {{"hidpp_battery_0", {{"type", "USB"}}}, {"ucsi", {{"type", "Mains"}}}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The process id keeps test processes running side by side out of each other's folder;
        // clearing it first drops what an aborted run with the same id left.
        const fs::path root = fs::temp_directory_path() / ("quillon-power-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        for (const auto& [name, files] : c.supplies) {
            fs::create_directories(root / name);
            // The temporary stream closes at the end of the statement, so the content is written
            // out before the power source reads it.
            for (const auto& [file, content] : files) std::ofstream(root / name / file) << content << "\n";
        }
        EXPECT_EQ(SysfsPowerSource(root.string()).isOnACPower(), c.onAC);
        fs::remove_all(root);
    }
    // A missing root counts as mains too.
    EXPECT_TRUE(SysfsPowerSource("/nonexistent/quillon").isOnACPower());
}

}  // namespace
}  // namespace quillon::platform::linux_impl
