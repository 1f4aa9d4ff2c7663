#pragma once
// The user messages of the session code, in one table. Texts that name keys or places of
// another desktop read as their Linux equivalents here.
namespace quillon::UserMessages {

inline constexpr const char* kGotIt = "知道了";
inline constexpr const char* kAnotherInstance = "检测到另一个 Quillon 正在运行，请先退出另一个版本。";
inline constexpr const char* kDictationStarting = "听写正在启动。";
inline constexpr const char* kQuickOpStarting = "快问正在启动。";
inline constexpr const char* kFinishDictationFirst = "请先结束听写。";
inline constexpr const char* kFinishQuickOpFirst = "请先结束快问快答。";
inline constexpr const char* kProcessing = "正在处理，请稍候。";
inline constexpr const char* kSecureInput = "当前处于安全输入状态，请退出密码输入后再听写。";
inline constexpr const char* kRecordingTooLong = "录音时间过长，最长支持10分钟，请分段听写。";
inline constexpr const char* kProcessingTimedOut = "处理超时，请重试。";
inline constexpr const char* kNoMicrophone = "未找到麦克风设备，请连接耳机或麦克风后重试。";
inline constexpr const char* kMicrophonePermission = "请先开启麦克风权限，然后重新开始录音。";
inline constexpr const char* kRecordingStartFailed = "录音启动失败，请检查耳机或麦克风后重试。";
inline constexpr const char* kNoSpeech = "没有识别到声音，请重试。";
inline constexpr const char* kSignInExpired = "登录已失效，请重新登录。";
inline constexpr const char* kSpeechServiceFailed = "语音服务连接失败，请重试。";
inline constexpr const char* kNothingRecognised = "没有识别到有效内容。";
inline constexpr const char* kNothingToDeliver = "没有可交付的文本。";
inline constexpr const char* kNotHeard = "没听清，请重新说一次。";
inline constexpr const char* kRewriteFailed = "没改成，请重试或换个说法。";
inline constexpr const char* kAnswerFailed = "回答失败，请重试。";
inline constexpr const char* kNoAnswer = "没答上来。点「重试」，或换个说法。";
inline constexpr const char* kThinking = "思考中…";
inline constexpr const char* kQuickAnswerTitle = "快问快答";
inline constexpr const char* kRewriteUnconfirmed = "未能确认写入，未改动剪贴板；请检查输入框。";
inline constexpr const char* kFocusChangedCopied = "焦点已变化，结果已复制。";
inline constexpr const char* kWriteFailed = "写入失败，请重新操作。";
inline constexpr const char* kUnconfirmed = "未能确认写入，结果已存历史；剪贴板未改动。";
// A dictation, or a rewrite's result, that no route wrote; followed by where it is and how to
// paste it ("已复制，请按 Ctrl+V 粘贴。").
inline constexpr const char* kNotWrittenText = "未能自动写入，文本";
inline constexpr const char* kNotWrittenResult = "未能自动写入，结果";
// The paste keys went out and nobody could watch the field: the text may be there already. The
// notice ends with how to paste where the user is ("请按 Ctrl+V 粘贴。").
inline constexpr const char* kPastedUnwatched = "文本可能已写入输入框，同时已复制到剪贴板；如果没有出现，";
// How to paste in a terminal whose paste key is not known, in place of "请按 Ctrl+V 粘贴". It names
// no key and no menu: such a terminal may have neither (pangoterm has no menu).
inline constexpr const char* kPasteAsTheTerminalDoes = "请用这个终端自己的粘贴方法粘贴";
// The target has not yet read the text pasted into it before: this one was not written and the
// clipboard keeps the earlier text.
inline constexpr const char* kHeldBehindPaste =
    "目标窗口还没有读取上一段粘贴的文本，这段未写入，已存历史；剪贴板仍是上一段。";
// The same for a rewrite, whose result history does not keep.
inline constexpr const char* kRewriteHeldBehindPaste =
    "目标窗口还没有读取上一段粘贴的文本，结果未写入；剪贴板仍是上一段，请稍后重试。";
// The target has not yet shown that it read the text typed into it before: this one was not
// written, lest it land ahead of that text, and the clipboard was not touched.
inline constexpr const char* kHeldBehindTyping =
    "目标窗口还没有读取上一段输入的文本，这段未写入，已存历史；剪贴板未改动。";
// The same for a rewrite.
inline constexpr const char* kRewriteHeldBehindTyping =
    "目标窗口还没有读取上一段输入的文本，结果未写入；剪贴板未改动，请稍后重试。";
// A text of several lines for a terminal, only copied; followed by how to paste.
inline constexpr const char* kMultiLineForTerminal =
    "文本有多行，直接写入终端会把每一行当作命令执行，所以只复制到了剪贴板；确认无误后";
// A text holding another control character (an escape sequence, Ctrl+C, a tab) for a terminal,
// only copied; followed by how to paste.
inline constexpr const char* kControlCharacterForTerminal =
    "文本含有控制字符，直接写入终端可能被当作按键或命令执行，所以只复制到了剪贴板；确认无误后";
// A rewrite whose application left the checks unanswered; followed by where the result is.
inline constexpr const char* kTargetSilentCopied = "目标应用没有及时响应，结果未写入，";

}  // namespace quillon::UserMessages
