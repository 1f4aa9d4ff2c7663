/*
 * Checks how the onboarding texts are read from a JSON file. A file that is missing or can't be
 * decoded gives the built-in defaults as a whole; a decoded one is then tidied field by field. Two
 * tests write their own file into a temporary home, the third loads the installed asset.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TempHome.h"
#include "ui/OnboardingContent.h"

namespace quillon {
namespace {

using namespace test;

class OnboardingContentTest : public TempHomeTest {
protected:
    OnboardingContent loadText(const std::optional<std::string>& text) {
        const std::string path = home.root() + "/assets/onboarding-content.json";
        // Without a text nothing is written, and load meets a path that does not exist.
        if (text) writeText(path, *text);
        return OnboardingContent::load(path);
    }
};

TEST_F(OnboardingContentTest, MissingOrDamagedFilesGiveTheDefaults) {
    // The missing file has to come first: later rows write to the same path, and it would no
    // longer be missing.
    const std::vector<std::optional<std::string>> files = {
        std::nullopt,
        "not json",
        R"([])",
        // One of the five keys missing.
        R"({"welcomeTitle":"T","welcomeSubtitle":"S","dictationPrompts":["a"],"requiredDictationTurns":1})",
        // A value of the wrong type.
        R"({"welcomeTitle":"T","welcomeSubtitle":"S","dictationPrompts":"a","requiredDictationTurns":1,
            "quickAnswerQuestions":["q"]})",
        R"({"welcomeTitle":"T","welcomeSubtitle":"S","dictationPrompts":["a"],"requiredDictationTurns":"1",
            "quickAnswerQuestions":["q"]})",
    };
    for (const auto& file : files) {
        const OnboardingContent c = loadText(file);
        // Readable values such as the title "T" are dropped with the rest; defaults and file are
        // not mixed.
        EXPECT_EQ(c, OnboardingContent::defaults()) << file.value_or("(none)");
        // Spelled out because a comparison with defaults() alone would still pass if the defaults
        // themselves changed.
        EXPECT_EQ(c.welcomeTitle, "你说，我帮你写");
        EXPECT_EQ(c.welcomeSubtitle, "落声成文");
        EXPECT_EQ(c.dictationPrompts.front(), "明天下午三点开会，提醒我带上项目材料。");
        EXPECT_EQ(c.quickAnswerQuestions.front(), "请用一句话解释，什么是大语言模型？");
    }
}

TEST_F(OnboardingContentTest, LoadedContentIsNormalised) {
    // A blank title and a list of blank prompts fall back to the defaults, the subtitle and
    // questions are trimmed, the empty question is dropped, and 5 required turns come out as 1.
    const OnboardingContent c = loadText(R"({
        "welcomeTitle": "  ", "welcomeSubtitle": "  副标题 \n",
        "dictationPrompts": [" ", "\n"], "requiredDictationTurns": 5,
        "quickAnswerQuestions": ["  问一句  ", "", "再问"]})");
    EXPECT_EQ(c.welcomeTitle, "你说，我帮你写");
    EXPECT_EQ(c.welcomeSubtitle, "副标题");
    EXPECT_EQ(c.dictationPrompts, OnboardingContent::defaults().dictationPrompts);
    EXPECT_EQ(c.quickAnswerQuestions, (std::vector<std::string>{"问一句", "再问"}));
    EXPECT_EQ(c.requiredDictationTurns, 1);

    const OnboardingContent kept =
        loadText(R"({"welcomeTitle":" 标题 ","welcomeSubtitle":" ","dictationPrompts":["说一句"],
                     "requiredDictationTurns":1,"quickAnswerQuestions":["问"]})");
    EXPECT_EQ(kept.welcomeTitle, " 标题 ");  // a title with text stays as written
    EXPECT_EQ(kept.welcomeSubtitle, "");     // a blank subtitle hides the line
}

TEST_F(OnboardingContentTest, TheInstalledFileDecodes) {
    const std::string installed = std::string(QUILLON_SOURCE_ASSETS) + "/" + OnboardingContent::kResourceFileName;
    const auto read = readText(installed);
    // Needed because load gives the defaults for an unreadable file, and the checks below would
    // pass on those too.
    ASSERT_FALSE(read.empty());
    const OnboardingContent c = OnboardingContent::load(installed);
    EXPECT_FALSE(c.dictationPrompts.empty());
    EXPECT_EQ(c.welcomeTitle, "你说，我帮你写");
}

}  // namespace
}  // namespace quillon
