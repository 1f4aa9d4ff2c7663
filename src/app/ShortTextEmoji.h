#pragma once
// The short-text emoji rule of a dictation's commit: a bare laugh or a repeated "好好" is
// tidied, bracketed emoji words ("[微笑]") become the emoji itself, and a short, chatty text
// may get one light emoji when the user keeps the emotion of what they say. Work texts,
// structured texts and texts for editors and terminals stay as they are.
//
// The helpers are pure and safe on any thread; `ShortTextEmojiRule` keeps the last decisions
// for the rate limit and belongs to the main thread.
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "storage/Config.h"

namespace quillon {

enum class EmojiCategory { none, smile, laugh, thinking, dizzy, cheer, okay };

namespace ShortTextEmoji {

// The category's emoji; empty for none.
std::string_view emojiFor(EmojiCategory category);
// `s` without white space and the marks "，,、。！？.!?~～；;：:".
std::string norm(std::string_view s);
// "哈哈哈 😄" when the raw text is only a laugh ("哈哈", "HAHA", ...).
std::optional<std::string> laughReply(std::string_view raw);
// The affirmation without its marks when the raw text is only one ("对对对。" gives "对对对").
std::optional<std::string> repeatedAffirmation(std::string_view raw);
// The text without bracketed emoji words, and the emoji of the first one removed.
std::pair<std::string, std::optional<std::string>> extractBracketEmoji(std::string_view text);
// Puts back a trailing "啦" or "呀" of the raw text that the clean-up dropped, in front of
// the text's closing punctuation, quotes and brackets.
std::string restoreTrailingParticle(std::string_view text, std::string_view raw);
bool containsKnownEmoji(std::string_view text);
EmojiCategory emojiCategory(std::string_view w, std::string_view s, const std::optional<std::string>& bracket);
bool isCasualPhrase(std::string_view s);
bool looksStructured(std::string_view s);
bool isLightChatPhrase(std::string_view s);
// Joins "加油，加油" and "放心，我记着", then drops the closing marks.
std::string prepareEmojiBase(std::string_view s);
// Trimmed, without closing marks "。！？.!?~～" and spaces at the end.
std::string stripTrailingMarks(std::string_view s);
// A trailing emoji set off by one space from the text before it.
std::string spaceBeforeTrailingEmoji(std::string_view s);

}  // namespace ShortTextEmoji

// What the rule gives for one commit: the text to deliver and the decision to remember once
// the commit is accepted (none when the rule had nothing to decide).
struct EmojiOutcome {
    std::string text;
    std::optional<bool> appended;
    // Written when the decision is recorded, so a dropped commit leaves no trace of it.
    std::optional<std::string> logLine;
};

class ShortTextEmojiRule {
public:
    static constexpr std::size_t kWindow = 5;
    // Among the last five decisions this many appends hold back the next emoji.
    static constexpr std::size_t kAppendsThatLimit = 3;

    // Reads the window and changes nothing; `polish` absent means the configuration has no
    // polish section (no emoji then).
    EmojiOutcome apply(std::string_view text, std::string_view raw, std::string_view appName, bool generated,
                       const std::optional<PolishConfig>& polish) const;
    // Records the outcome's decision and writes its log line; call once the commit is accepted.
    void record(const EmojiOutcome& outcome);
    void recordEmojiDecision(bool appended);
    // Oldest first.
    const std::deque<bool>& shortTextEmojiWindow() const { return window_; }

private:
    bool rateLimited() const;

    std::deque<bool> window_;
};

}  // namespace quillon
