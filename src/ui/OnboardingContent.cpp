/*
 * Supplies the guide's texts from a JSON file or from built-in defaults. Loading runs in a fixed
 * order: read, parse, strict decode, then normalise; a failure in any of the first three gives the
 * complete defaults, never a mix. Normalising then repairs single fields that decoded but hold
 * nothing usable. The shared copy is made on first use and does not change afterwards.
 */
#include "ui/OnboardingContent.h"

#include "base/Files.h"
#include "base/Json.h"
#include "base/Text.h"
#include "platform/BundleInfo.h"

namespace quillon {

namespace {

const char* const kDefaultTitle = "你说，我帮你写";

// Trimmed, blank entries dropped, order kept; `fallback` when nothing remains.
std::vector<std::string> cleaned(const std::vector<std::string>& entries, const std::vector<std::string>& fallback) {
    std::vector<std::string> out;
    for (const auto& entry : entries) {
        std::string t = text::trim(entry);
        if (!t.empty()) out.push_back(std::move(t));
    }
    // The fallback replaces the list only when nothing is left: {" a ", ""} gives {"a"}, while {"
    // ", ""} gives the fallback.
    return out.empty() ? fallback : out;
}

}  // namespace

OnboardingContent OnboardingContent::defaults() {
    return {kDefaultTitle,
            "落声成文",
            {"明天下午三点开会，提醒我带上项目材料。",
             "今天上午和合作方沟通了方案，对方整体认可，但希望我们补充数据分析，并把展示做得更直观。"},
            1,
            {"请用一句话解释，什么是大语言模型？"}};
}

OnboardingContent OnboardingContent::normalized() const {
    const OnboardingContent d = defaults();
    OnboardingContent n;
    n.dictationPrompts = cleaned(dictationPrompts, d.dictationPrompts);
    n.quickAnswerQuestions = cleaned(quickAnswerQuestions, d.quickAnswerQuestions);
    // Only a blank title is replaced; any other keeps its surrounding spaces.
    n.welcomeTitle = text::isBlank(welcomeTitle) ? d.welcomeTitle : welcomeTitle;
    // Unlike the title, the subtitle has no fallback, so a blank one becomes empty.
    n.welcomeSubtitle = text::trim(welcomeSubtitle);
    n.requiredDictationTurns = 1;
    return n;
}

OnboardingContent OnboardingContent::fromJson(const Json& j) {
    json::requireObject(j, "onboarding content");
    OnboardingContent c;
    c.welcomeTitle = json::requireString(j, "welcomeTitle");
    c.welcomeSubtitle = json::requireString(j, "welcomeSubtitle");
    c.dictationPrompts = json::requireStringArray(j, "dictationPrompts");
    // The key must still be present and an integer for the file to decode, although normalized()
    // then sets the value to 1.
    c.requiredDictationTurns = json::requireInt64(j, "requiredDictationTurns");
    c.quickAnswerQuestions = json::requireStringArray(j, "quickAnswerQuestions");
    return c;
}

Json OnboardingContent::toJson() const {
    return Json{{"welcomeTitle", welcomeTitle},
                {"welcomeSubtitle", welcomeSubtitle},
                {"dictationPrompts", dictationPrompts},
                {"requiredDictationTurns", requiredDictationTurns},
                {"quickAnswerQuestions", quickAnswerQuestions}};
}

OnboardingContent OnboardingContent::load(const std::string& path) {
    const files::ReadResult read = files::readFile(path);
    if (!read.ok()) return defaults();
    const std::optional<Json> parsed = json::parse(read.bytes);
    if (!parsed) return defaults();
    // One missing or mistyped key throws and discards the whole file, including the fields already
    // read.
    try {
        return fromJson(*parsed).normalized();
    } catch (const DecodeError&) {
        return defaults();
    }
}

const OnboardingContent& OnboardingContent::shared() {
    // A function-local static: the lambda runs once, on the first call, even if several threads
    // arrive together, so later edits to the file have no effect in this process.
    static const OnboardingContent content = [] {
        // Checked first, as the resource directory is taken from the bundle info.
        if (!platform::hasBundleInfo()) return defaults();
        return load(files::join(platform::bundleInfo().resourceDirectory(), kResourceFileName));
    }();
    return content;
}

}  // namespace quillon
