// The guide and the settings page at the text sizes people choose (QT_FONT_DPI 120 is 125 %,
// 144 GNOME's Large Text) and with a font of other widths. Qt reads the text size and the fonts
// once, when it starts: each case runs the pages' own tests again in a copy of this program
// started with its size and with fonts this test chooses, whatever the machine has installed.
#include <gmock/gmock.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/ChildProcess.h"
#include "support/HangLimit.h"
#include "support/TempFolder.h"

namespace quillon::test {
namespace {

// fonts-3270 (which cool-retro-term brings along): its Latin is wider than the desktop's
// sans-serif, and fontconfig then also offers it for some characters of mixed Chinese text.
constexpr const char* kWideFontFolder = "/usr/share/fonts/truetype/3270";

// The tests that check every text of the guide and of the settings page: drawn whole, and
// readable against what is behind it.
constexpr const char* kPageTests =
    "OnboardingViewTest.EveryTextReadsOnItsGround:SettingsViewTest.PermissionTextsReadOnTheCard";

struct TextSize {
    const char* name;
    int dpi;
    bool wideFont;
};

// The desktop's own font configuration with the wide fonts in it or kept out of it.
std::string fontConfiguration(bool wideFont) {
    const std::string folder = kWideFontFolder;
    return std::string(R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="no">/etc/fonts/fonts.conf</include>
)") +
           (wideFont ? "  <dir>" + folder + "</dir>\n"
                     : "  <selectfont><rejectfont><glob>" + folder + "/*</glob></rejectfont></selectfont>\n") +
           "</fontconfig>\n";
}

void PrintTo(const TextSize& size, std::ostream* out) {
    *out << size.name;
}

class TextSizeTest : public testing::TestWithParam<TextSize> {};

TEST_P(TextSizeTest, GuideAndSettingsTextsWholeAndReadable) {
    const TextSize& size = GetParam();
    if (size.wideFont && !std::filesystem::exists(kWideFontFolder)) {
        GTEST_SKIP() << "fonts-3270 is not installed; scripts/install-deps installs it";
    }
    TempFolder folder("/tmp/quillon-text-size-XXXXXX");
    const std::string configuration = folder.path() + "/fonts.conf";
    std::ofstream(configuration) << fontConfiguration(size.wideFont);

    ChildProcess run(
        {std::filesystem::read_symlink("/proc/self/exe").string(), std::string("--gtest_filter=") + kPageTests},
        {"QT_QPA_PLATFORM=offscreen", "QT_FONT_DPI=" + std::to_string(size.dpi), "FONTCONFIG_FILE=" + configuration,
         std::string("QUILLON_GRAB_CASE=") + size.name});
    const HangDeadline deadline;
    std::string output;
    while (const auto line = run.readLine(deadline.left())) output += *line + "\n";
    const auto status = run.wait(deadline.left());
    ASSERT_TRUE(status.has_value()) << "the copy did not end:\n" << output;
    // Both ran and passed: a filter that matches nothing would pass as well.
    const bool passed =
        WIFEXITED(*status) && WEXITSTATUS(*status) == 0 && output.find("[  PASSED  ] 2 tests.") != std::string::npos;
    EXPECT_TRUE(passed) << output;
}

INSTANTIATE_TEST_SUITE_P(TextSizes, TextSizeTest,
                         testing::Values(TextSize{"dpi96", 96, false}, TextSize{"dpi120", 120, false},
                                         TextSize{"dpi144", 144, false}, TextSize{"dpi96WideFont", 96, true},
                                         TextSize{"dpi144WideFont", 144, true}),
                         [](const testing::TestParamInfo<TextSize>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
