#pragma once
// The user configuration ("config.json") and its records, the built-in defaults, the polish
// prompt built from it and the resolution of "keychain:" secret references.
//
// Decoding: Config, ASRConfig and LLMConfig are strict (a missing required key or any key of
// the wrong type fails the whole document; optional keys may be missing or null; unknown
// keys are ignored). HotkeyConfig, IndicatorConfig and PolishConfig are lenient: a missing,
// null or mistyped key takes its default; only a value that is not an object fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/JsonFwd.h"

namespace quillon {

struct ASRConfig {
    std::string mode;
    std::string endpoint;
    std::string apiKey;  // the secret or "keychain:" + service
    std::string model;
    std::optional<std::string> language;
    std::optional<std::string> provider;
    std::optional<std::string> appId;
    std::optional<std::string> appKey;  // the secret or "keychain:" + service
    std::optional<std::string> region;
    std::optional<std::string> format;
    std::optional<std::int64_t> sampleRate;
    std::optional<std::string> audioField;
    std::optional<std::string> textField;
    std::optional<std::string> backupKey;
    std::optional<std::string> backupResourceId;
    std::optional<std::string> backupEndpoint;

    static ASRConfig fromJson(const Json& j);  // throws DecodeError
    Json toJson() const;
    bool operator==(const ASRConfig&) const = default;
};

struct LLMConfig {
    std::string endpoint;
    std::string apiKey;  // the secret or "keychain:" + service
    std::string model;
    bool stream = false;
    bool promptCache = true;
    std::optional<bool> disableThinking;

    static LLMConfig fromJson(const Json& j);  // throws DecodeError
    Json toJson() const;
    bool operator==(const LLMConfig&) const = default;
};

struct HotkeyConfig {
    std::string key = "rightOption";
    std::string trigger = "toggle";

    static HotkeyConfig fromJson(const Json& j);  // throws DecodeError only for a non-object
    Json toJson() const;
    bool operator==(const HotkeyConfig&) const = default;
};

struct IndicatorConfig {
    std::string style = "caretDot";
    std::string color = "#5a9e2f";
    std::string recStyle = "dots";

    static IndicatorConfig fromJson(const Json& j);  // throws DecodeError only for a non-object
    Json toJson() const;
    bool operator==(const IndicatorConfig&) const = default;
};

struct PolishConfig {
    std::string level = "standard";  // names the prompt file "zh-" + level + ".txt"
    bool keepEmotion = true;
    std::string customPrompt;

    static PolishConfig fromJson(const Json& j);  // throws DecodeError only for a non-object
    Json toJson() const;
    bool operator==(const PolishConfig&) const = default;
};

struct Config {
    ASRConfig asr;
    LLMConfig llm;
    std::optional<std::vector<LLMConfig>> llmBackups;
    std::optional<LLMConfig> offlineLLM;
    std::string promptFile;
    std::string style;
    std::vector<std::string> dictionary;
    std::optional<HotkeyConfig> hotkey;
    std::optional<std::string> quickHotkey;
    std::optional<IndicatorConfig> indicator;
    std::optional<PolishConfig> polish;
    std::optional<bool> launchAtLogin;
    std::optional<std::int64_t> historyRetentionDays;
    std::optional<bool> onboardingSeen;
    std::optional<bool> externalEditLearningEnabled;

    // The built-in configuration (no secrets; promptFile = the installed cleanup prompt).
    static Config defaultConfig();
    // "<resources>/prompts/zh-cleanup.txt" when the installed assets have it.
    static std::optional<std::string> cleanupPromptResourcePath();

    static Config fromJson(const Json& j);  // throws DecodeError
    // Nothing when the text is not JSON or does not decode.
    static std::optional<Config> decode(std::string_view text);
    Json toJson() const;

    // The system prompt of a polish request sent straight to a chat-completions endpoint:
    // the level's template (or promptFile) with the dictionary filled in, then the user's
    // preference and prohibition sections, the style lines and the dictation note. Never fails.
    std::string polishSystemPrompt(const std::vector<std::string>& preferences,
                                   const std::vector<std::string>& prohibitions, bool dictationNote) const;
    // The dictionary terms without repeats, one "· " + term per line; "（无）" when empty.
    std::string dictionaryPromptBlock() const;

    bool operator==(const Config&) const = default;
};

// The Keychain account of secrets named by "keychain:" references.
inline constexpr std::string_view secretReferenceAccount = "quillon";

// "keychain:" + service -> the UTF-8 secret of that Keychain item (account "quillon"), or ""
// when it is missing, unreadable or not text. Any other value is the secret itself, unchanged.
std::string resolveSecretReference(const std::optional<std::string>& value);

}  // namespace quillon
