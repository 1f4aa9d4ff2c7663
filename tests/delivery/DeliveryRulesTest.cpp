// The delivery decision over the simulated desktop: when secure input refuses a target, and
// how terminals, named by their screen's role or their window class, get their text.
#include <gtest/gtest.h>

#include <functional>

#include "DeliveryFixture.h"
#include "app/DeliveryDecision.h"
#include "app/UserMessages.h"
#include "platform/UserInputCount.h"
#include "platform/linux/LinuxAppIdentity.h"
#include "platform/sim/SimSecureInput.h"
#include "support/DeliverAtOnce.h"

namespace quillon::test {
namespace {

using platform::SecureInput;

class DeliveryRulesTest : public DeliveryFixture {
protected:
    DeliveryRulesTest() {
        platform::setSecureInput(secure_);
        board().setItems(userClipboard());
    }

    static std::vector<platform::PasteboardItem> userClipboard() {
        return {{{platform::Pasteboard::kTextType, "用户原有"}, {"image/png", std::string("\x89PNG", 4)}}};
    }
    // The front application is a window of class (instance, wmClass) whose focus cannot be read.
    Injector::TargetSnapshot frontWindowWithoutFocus(const std::string& instance, const std::string& wmClass,
                                                     std::uint64_t window = kWindow) {
        auto app = platform::linux_impl::LinuxAppIdentity::application(kPid, instance, wmClass);
        app.window = window;
        home.workspace().setFrontmostApplication(app);
        ax().setApplicationFocus(kPid, std::nullopt);
        ax().setSystemWideFocus(std::nullopt);
        testing::internal::CaptureStderr();
        auto target = capture();
        testing::internal::GetCapturedStderr();
        return target;
    }
    // The text the last posting typed.
    std::string lastTyped() {
        std::string text;
        const auto postings = keys().postings();
        for (const auto& e : postings.back().events)
            if (e.type == platform::UnicodeKeyEvent::Type::keyDown) text += e.text;
        return text;
    }

    std::shared_ptr<platform::sim::SimSecureInput> secure_ = std::make_shared<platform::sim::SimSecureInput>();
};

// Secure input refuses a session only for a password field that is seen: an unreadable focus
// is ordinary input, and a password field the desktop reports in another application is not the
// target's. One the desktop reports in the target's application refuses it, whatever element
// was captured (a menu the shortcut's key opened, a focus announced late).
TEST_F(DeliveryRulesTest, SecureInputIsSeenNeverAssumed) {
    enum class Target { none, field, passwordField, applicationLevel };
    constexpr std::int32_t kOther = kPid + 1;
    struct Case {
        const char* name;
        Target target;
        SecureInput::State desktop;
        std::int32_t desktopFieldOwner;
        bool secure;
    };
    const Case cases[] = {
        {"unreadable focus of the target", Target::applicationLevel, SecureInput::State::unknown, kPid, false},
        {"unreadable focus, desktop ordinary", Target::applicationLevel, SecureInput::State::off, kPid, false},
        {"password field of another application", Target::applicationLevel, SecureInput::State::on, kOther, false},
        {"unreadable focus, the desktop's password field is the target application's", Target::applicationLevel,
         SecureInput::State::on, kPid, true},
        {"ordinary field", Target::field, SecureInput::State::off, kPid, false},
        {"ordinary field, desktop unknown", Target::field, SecureInput::State::unknown, kPid, false},
        {"the target's password field", Target::passwordField, SecureInput::State::on, kPid, true},
        {"password field read, desktop slow", Target::passwordField, SecureInput::State::unknown, kPid, true},
        {"captured element ordinary, the desktop's focused field of the target application a password field",
         Target::field, SecureInput::State::on, kPid, true},
        {"captured field ordinary, a password field in another application", Target::field, SecureInput::State::on,
         kOther, false},
        {"no target, desktop in a password field", Target::none, SecureInput::State::on, kOther, true},
        {"no target, nothing seen", Target::none, SecureInput::State::unknown, kOther, false},
    };
    ax().addElement("password", N(kPid, "AXTextField", "AXSecureTextField", "", platform::TextRange{0, 0}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Injector::TargetSnapshot> target;
        switch (c.target) {
            case Target::none: break;
            case Target::field: target = capture(); break;
            case Target::passwordField:
                ax().setApplicationFocus(kPid, "password");
                target = capture();
                ax().setApplicationFocus(kPid, "field");
                break;
            case Target::applicationLevel: target = frontWindowWithoutFocus("gnome-text-editor", "Gnome-text-editor");
        }
        bringToFront(kPid, "com.example.notes");
        ax().setApplicationFocus(kPid, "field");
        ax().setSystemWideFocus("field");
        secure_->setState(c.desktop);
        secure_->setFieldOwner(c.desktopFieldOwner);
        EXPECT_EQ(secureInputActive(target), c.secure);
    }
}

// A dictation into an application whose focus cannot be read goes ahead: it is pasted, and the
// user is told that the text may be in the field and is on the clipboard, as nobody can see
// whether it landed.
TEST_F(DeliveryRulesTest, UnreadableFocusIsDictatableAndItsPasteIsNotReportedAsSeen) {
    secure_->setState(SecureInput::State::unknown);
    const auto target = frontWindowWithoutFocus("gnome-text-editor", "Gnome-text-editor");
    ASSERT_TRUE(target.appLevelOnly);
    ASSERT_FALSE(secureInputActive(target));
    EXPECT_EQ(deliver({"请把周报发给王芳", target, true, false}, DeliveryActions::live()),
              DeliveryMode::pastedUnwatched);
    EXPECT_EQ(keys().pasteCount(), 1);
    EXPECT_EQ(board().string(), "请把周报发给王芳");
    EXPECT_EQ(loop().pendingCount(), 0u) << "no watch of a field nobody can read";
}

// A field that hid its selection when the session started (Firefox's text area while the menu bar
// the shortcut's own tap opened has the focus) is written at its selection as it is at delivery.
TEST_F(DeliveryRulesTest, ASelectionHiddenAtTheStartIsReadAtDelivery) {
    ax().node("field").selection.reset();
    const auto target = capture();
    ASSERT_FALSE(target.selectedRange);
    ax().node("field").selection = platform::TextRange{2, 0};
    EXPECT_EQ(deliver({"世界", target, true, false}, DeliveryActions::live()), DeliveryMode::inserted);
    EXPECT_EQ(ax().node("field").value, "你好世界");
    EXPECT_EQ(keys().pasteCount(), 0);
}

// One delivery looks at the target's selection once, just before it decides; the route only
// checks again, right before its write, that the same element still has the focus.
TEST_F(DeliveryRulesTest, DeliveryReadsTheSelectionOnce) {
    const auto target = capture();
    const int before = ax().selectionReads("field");
    EXPECT_EQ(deliver({"世界", target, true, false}, DeliveryActions::live()), DeliveryMode::inserted);
    EXPECT_EQ(ax().node("field").value, "你好世界");
    EXPECT_EQ(ax().selectionReads("field") - before, 1);
}

// A target too busy to answer the check before the write in time (a build running beside it)
// still gets the text, in its field, and the user's clipboard is left alone.
TEST_F(DeliveryRulesTest, ATargetThatAnswersLateGetsTheText) {
    const auto target = capture();
    answerLate(platform::sim::SimAccessibility::Read::selection, 2);
    EXPECT_EQ(deliver({"世界", target, true, false}, DeliveryActions::live()), DeliveryMode::inserted);
    EXPECT_EQ(ax().node("field").value, "你好世界");
    EXPECT_EQ(board().items(), userClipboard());
}

// A target that does not answer within the check's bound may have moved on: the text is only
// copied, and no field gets it.
TEST_F(DeliveryRulesTest, ATargetThatNeverAnswersIsOnlyCopiedTo) {
    const auto target = capture();
    answerLate(platform::sim::SimAccessibility::Read::selection, 1000);
    EXPECT_EQ(deliver({"世界", target, true, false}, DeliveryActions::live()), DeliveryMode::copied);
    EXPECT_EQ(ax().node("field").value, "你好");
    EXPECT_TRUE(ax().insertedTexts().empty());
    EXPECT_EQ(keys().pasteCount(), 0);
    EXPECT_EQ(board().string(), "世界");
}

// Firefox's field after the shortcut's own taps: its page takes no accessibility insertion (it
// says yes and changes nothing), and its caret was hidden by the menu bar at the capture.
class FirefoxDeliveryTest : public DeliveryRulesTest {
protected:
    FirefoxDeliveryTest() {
        ax().node("field").ignoresSet = true;
        ax().node("field").selection.reset();
        target_ = capture();
        ax().node("field").selection = platform::TextRange{2, 0};
    }
    ~FirefoxDeliveryTest() override { ax().onFocusRead(nullptr); }

    // Each focus read takes `takes` on the virtual clock; `during` runs before it with the number of the read.
    void eachFocusRead(Millis takes, std::function<void(int)> during = nullptr) {
        // The hook is copied for each call: the count lives outside it.
        ax().onFocusRead([this, takes, during, reads = std::make_shared<int>(0)] {
            loop().manualClock().advance(takes);
            if (during) during(++*reads);
        });
    }
    void expectOnlyCopied(const std::string& text) {
        EXPECT_EQ(keys().pasteCount(), 0);
        EXPECT_TRUE(keys().postings().empty());
        EXPECT_EQ(ax().node("field").value, "你好");
        EXPECT_EQ(board().string(), text);
    }

    Injector::TargetSnapshot target_;
};

// Firefox stopped around the delivery: its own focus read goes unanswered while the desktop
// still names the field from its earlier focus events. No key goes to it; the text is copied once
// the check's bound has passed, and the wait ends within one call after it.
TEST_F(FirefoxDeliveryTest, ASilentTargetGetsNoKeysAndTheTextIsCopied) {
    ax().setApplicationFocus(kPid, std::nullopt);
    ax().setApplicationFocusError(platform::AccessibilityStatus::cannotComplete);
    eachFocusRead(kCallLimit);
    const auto started = loop().clock().now();
    testing::internal::CaptureStderr();
    EXPECT_EQ(deliver({"世界", target_, true, false}, DeliveryActions::live()), DeliveryMode::copied);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[delivery] target_answered_late=false"), std::string::npos);
    EXPECT_LE(loop().clock().now() - started, Injector::kTargetAnswerBound + kCallLimit);
    expectOnlyCopied("世界");
}

// Keys land wherever the focus is when the target gets to them, behind whatever the user did
// meanwhile: a key or click of the user's since the capture, or another window in front by the
// time the last read returns, keeps every key back, on each route that sends keys.
TEST_F(FirefoxDeliveryTest, KeysWaitForNoUserActionAndTheSameFrontWindow) {
    struct Case {
        const char* name;
        bool userActs;
        int switchAtRead;  // 0: no switch
        const char* bundle;
        DeliveryMode mode;
    };
    const Case cases[] = {
        {"nothing happened: pasted", false, 0, nullptr, DeliveryMode::pasted},
        {"a key or click of the user's: paste", true, 0, nullptr, DeliveryMode::copied},
        {"a key or click of the user's: typing", true, 0, "com.openai.codex", DeliveryMode::copied},
        {"another window during the first read", false, 1, nullptr, DeliveryMode::copied},
        {"another window during the last read before the paste", false, 5, nullptr, DeliveryMode::copied},
        // The typing route reports a target gone at its last read as unconfirmed, with nothing typed.
        {"another window during the last read before typing", false, 2, "com.openai.codex", DeliveryMode::unconfirmed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ax().onFocusRead(nullptr);
        board().setItems(userClipboard());
        ax().node("field").value = "你好";
        bringToFront(kPid, c.bundle ? std::optional<std::string>(c.bundle) : std::nullopt);
        auto target = capture();
        target.selectedRange.reset();
        if (c.userActs) platform::UserInputCount::record();
        eachFocusRead(Millis{0}, [this, c](int read) {
            if (read == c.switchAtRead) bringToFront(7);
        });
        testing::internal::CaptureStderr();
        const auto pastesBefore = keys().pasteCount();
        const auto postingsBefore = keys().postings().size();
        EXPECT_EQ(deliver({"世界", target, true, false}, DeliveryActions::live()), c.mode);
        (void)testing::internal::GetCapturedStderr();
        if (c.mode != DeliveryMode::pasted) {
            EXPECT_EQ(keys().pasteCount(), pastesBefore);
            EXPECT_EQ(keys().postings().size(), postingsBefore);
        }
        if (c.mode == DeliveryMode::copied) {
            EXPECT_EQ(board().string(), "世界");
        }
    }
}

// The shortcut's second tap closes the menu bar its first tap opened; a busy Firefox gives the
// field the focus back a while after the check began. The text goes into the field at its
// selection as it is then; a menu that keeps the focus past the bound leaves the text copied.
TEST_F(FirefoxDeliveryTest, AMenuHoldingTheFocusAfterTheTapsIsWaitedFor) {
    struct Case {
        const char* name;
        std::optional<Millis> closesAt;
        DeliveryMode mode;
        const char* fieldShows;
        const char* rewriteNotice;  // for a text only copied
    };
    const Case cases[] = {
        {"gives the focus back after 0.6 s", Millis{600}, DeliveryMode::pasted, "你好世界", nullptr},
        // Firefox answered every look at once, with its menu focused: the focus left the field,
        // the target was not silent.
        {"still open at the bound", std::nullopt, DeliveryMode::copied, "你好", "焦点已变化，结果已复制。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ax().node("field").value = "你好";
        ax().node("field").selection = platform::TextRange{2, 0};
        // Firefox fetches the text it pastes, as a real target does.
        keys().onPaste([this] {
            auto& field = ax().node("field");
            board().fetchText(kWindow);
            field.value = *field.value + board().string().value_or("");
        });
        ax().setMenuFocus(kPid, "field");
        const auto started = loop().clock().now();
        eachFocusRead(Injector::kMenuLookInterval, [&](int) {
            if (c.closesAt && loop().clock().now() - started >= *c.closesAt) ax().setApplicationFocus(kPid, "field");
        });
        testing::internal::CaptureStderr();
        CopyReason why = CopyReason::notWritten;
        EXPECT_EQ(deliver({"世界", target_, true, false}, DeliveryActions::live(), &why), c.mode);
        (void)testing::internal::GetCapturedStderr();
        EXPECT_EQ(ax().node("field").value, c.fieldShows);
        if (c.rewriteNotice) {
            EXPECT_EQ(rewriteNotice(c.mode, why, platform::PasteKey::controlV)->first, c.rewriteNotice);
        }
        ax().setApplicationFocus(kPid, "field");
        keys().onPaste(nullptr);
    }
}

// A delivery waits for its target once, not once per check. Firefox answers the delivery's first
// check late, then falls silent again, or its menu bar takes the focus, before a later check: that
// check waits only for what is left of the bound the first look started, the text is only copied,
// and the whole delivery ends within one call after the bound. So it does when a look that began
// before the bound makes calls that each answer slowly: the look asks nothing after the call under
// way at the bound. A target that answers every later look still gets the text, even past the bound.
TEST_F(FirefoxDeliveryTest, ADeliveryWaitsForItsTargetWithinOneBound) {
    using Read = platform::sim::SimAccessibility::Read;
    // The first check's first three focus reads go unanswered: it passes after 1.5 s.
    constexpr int kLateReads = 3;
    enum class Then : std::uint8_t { answers, silent, menu, slowLaterCalls };
    // Each later call of a slow look answers within the call limit, yet after most of it.
    constexpr Millis kSlowCall{400};
    constexpr int kLaterCalls = 4;
    struct Case {
        const char* name;
        const char* bundle;  // the typing route for Codex
        // The focus reads of the paste route: 5 and 6 the insertion's, 7 and 8 the paste's, the
        // last of them right before the keys. The typing route's one read is 5.
        int fromRead;
        Then then;
        Millis answerTakes;
        DeliveryMode mode;
        CopyReason why;  // for a text only copied
    };
    const Case cases[] = {
        {"silent again at the insertion's check", nullptr, 5, Then::silent, Millis{0}, DeliveryMode::copied,
         CopyReason::targetSilent},
        {"silent again at the last look before the paste keys", nullptr, 8, Then::silent, Millis{0},
         DeliveryMode::copied, CopyReason::targetSilent},
        {"silent again at the typing route's check", "com.openai.codex", 5, Then::silent, Millis{0},
         DeliveryMode::copied, CopyReason::targetSilent},
        // Every look was answered, with the menu focused: not a silent target.
        {"its menu bar holds the focus from the insertion's check", nullptr, 5, Then::menu, Millis{0},
         DeliveryMode::copied, CopyReason::targetChanged},
        {"answers every later look, the last ones past the bound", nullptr, 5, Then::answers, Millis{300},
         DeliveryMode::pasted, CopyReason::notWritten},
        // The look begins before the bound and its calls would go on well past it.
        {"its later calls are slow from the insertion's check", nullptr, 5, Then::slowLaterCalls, Millis{0},
         DeliveryMode::copied, CopyReason::targetSilent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board().setItems(userClipboard());
        ax().node("field").value = "你好";
        ax().setApplicationFocus(kPid, "field");
        auto target = target_;
        if (c.bundle) target.bundleIdentifier = c.bundle;
        const int pastes = keys().pasteCount();
        const auto postings = keys().postings().size();
        ax().onFocusRead([this, &c, reads = std::make_shared<int>(0)] {
            const int read = ++*reads;
            const bool trouble = read >= c.fromRead;
            if (read <= kLateReads || (trouble && c.then == Then::silent)) {
                // This read waits out the call's time limit and goes unanswered.
                answerLate(Read::focus, 1);
            } else if (trouble && c.then == Then::menu) {
                ax().setMenuFocus(kPid, "field");
                loop().manualClock().advance(Injector::kMenuLookInterval);
            } else if (trouble && c.then == Then::slowLaterCalls) {
                ax().makeLaterCalls(kLaterCalls, [this] { loop().manualClock().advance(kSlowCall); });
            } else {
                loop().manualClock().advance(c.answerTakes);
            }
        });
        const auto started = loop().clock().now();
        testing::internal::CaptureStderr();
        CopyReason why = CopyReason::notWritten;
        EXPECT_EQ(deliver({"世界", target, true, false}, DeliveryActions::live(), &why), c.mode);
        const std::string err = testing::internal::GetCapturedStderr();
        ax().onFocusRead(nullptr);
        ax().makeLaterCalls(0, nullptr);
        if (c.mode == DeliveryMode::pasted) {
            EXPECT_EQ(keys().pasteCount(), pastes + 1);
            continue;
        }
        EXPECT_EQ(why, c.why);
        EXPECT_LE(loop().clock().now() - started, Injector::kTargetAnswerBound + kCallLimit);
        EXPECT_NE(err.find("[delivery] target_answered_late=false"), std::string::npos) << err;
        EXPECT_EQ(keys().pasteCount(), pastes);
        EXPECT_EQ(keys().postings().size(), postings);
        EXPECT_EQ(ax().node("field").value, "你好");
        EXPECT_EQ(board().string(), "世界");
    }
}

// Terminals, known by their window class, get the text typed and the clipboard is left alone.
TEST_F(DeliveryRulesTest, TerminalsAreTypedIntoByWindowClass) {
    struct Window {
        const char* instance;
        const char* wmClass;
    };
    const Window terminals[] = {
        {"xterm", "XTerm"},
        {"urxvt", "URxvt"},
        {"gnome-terminal-server", "Gnome-terminal"},
        {"konsole", "konsole"},
        {"xfce4-terminal", "Xfce4-terminal"},
        {"tilix", "Tilix"},
        {"terminator", "Terminator"},
        {"Alacritty", "Alacritty"},
        {"kitty", "kitty"},
        {"org.wezfurlong.wezterm", "org.wezfurlong.wezterm"},
    };
    const std::string text = "请把周报发给王芳 OK 👍";
    for (const auto& w : terminals) {
        SCOPED_TRACE(w.wmClass);
        const auto target = frontWindowWithoutFocus(w.instance, w.wmClass);
        ASSERT_TRUE(Injector::isTerminalTarget(target));
        const auto postingsBefore = keys().postings().size();
        const auto pastesBefore = keys().pasteCount();
        EXPECT_EQ(deliver({text, target, true, false}, DeliveryActions::live()), DeliveryMode::inserted);
        ASSERT_EQ(keys().postings().size(), postingsBefore + 1);
        EXPECT_EQ(keys().postings().back().pid, kPid);
        EXPECT_EQ(lastTyped(), text);
        EXPECT_EQ(keys().pasteCount(), pastesBefore);
        EXPECT_EQ(board().items(), userClipboard());
    }
    EXPECT_FALSE(Injector::isTerminalTarget(frontWindowWithoutFocus("gnome-text-editor", "Gnome-text-editor")));
    EXPECT_FALSE(Injector::isTerminalTarget(frontWindowWithoutFocus("mousepad", "Mousepad")));
}

// A menu holds the target's focus only when it is the target's own. Firefox's menu bar left
// holding the desktop's focus (opened by the shortcut's own Alt taps on a busy desktop), or a menu
// whose owner the desktop cannot tell, says nothing of a window without accessibility in front:
// it is an application-level target and gets the text, typed into a terminal and pasted elsewhere.
// The front application's own menu still holds the focus, and the text is only copied.
TEST_F(DeliveryRulesTest, OnlyTheTargetsOwnMenuHoldsItsFocus) {
    constexpr std::int32_t kFirefox = kPid + 1;
    struct Case {
        const char* name;
        const char* instance;
        const char* wmClass;
        std::int32_t menuOf;
        bool ownerKnown;
        bool appLevel;
        DeliveryMode mode;
    };
    const Case cases[] = {
        {"Firefox's menu, a terminal in front", "xterm", "XTerm", kFirefox, true, true, DeliveryMode::inserted},
        {"Firefox's menu, an editor in front", "mousepad", "Mousepad", kFirefox, true, true,
         DeliveryMode::pastedUnwatched},
        {"a menu nobody can name the owner of", "xterm", "XTerm", kFirefox, false, true, DeliveryMode::inserted},
        {"the terminal's own menu", "xterm", "XTerm", kPid, true, false, DeliveryMode::copied},
    };
    ax().addElement("page", N(kFirefox, "AXTextArea", std::nullopt, "", platform::TextRange{0, 0}));
    const std::string text = "请把周报发给王芳";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board().setItems(userClipboard());
        home.workspace().setFrontmostApplication(
            platform::linux_impl::LinuxAppIdentity::application(kPid, c.instance, c.wmClass));
        ax().setApplicationFocus(kPid, std::nullopt);
        ax().setApplicationFocus(kFirefox, std::nullopt);
        ax().setSystemWideFocus(std::nullopt);
        ax().setMenuFocus(c.menuOf, c.menuOf == kFirefox ? std::optional<std::string>("page") : std::nullopt,
                          c.ownerKnown);
        const auto postings = keys().postings().size();
        const auto pastes = keys().pasteCount();
        testing::internal::CaptureStderr();
        const auto target = capture();
        const DeliveryMode mode = deliver({text, target, true, false}, DeliveryActions::live());
        (void)testing::internal::GetCapturedStderr();
        EXPECT_EQ(target.appLevelOnly, c.appLevel);
        EXPECT_FALSE(target.focusedElement);
        EXPECT_EQ(mode, c.mode);
        if (c.mode == DeliveryMode::inserted) {
            ASSERT_EQ(keys().postings().size(), postings + 1);
            EXPECT_EQ(lastTyped(), text);
        } else {
            EXPECT_EQ(keys().postings().size(), postings);
        }
        EXPECT_EQ(keys().pasteCount(), pastes + (c.mode == DeliveryMode::pastedUnwatched ? 1 : 0));
    }
}

// What a terminal cannot take typed is only copied: to the primary selection too in xterm, whose
// Shift+Insert the notice names, over the user's last selection; never there for a terminal that
// pastes the clipboard.
TEST_F(DeliveryRulesTest, TerminalTextThatCannotBeTypedIsOnlyCopied) {
    struct Case {
        const char* name;
        const char* instance;
        const char* wmClass;
        std::string text;
        platform::KeyPoster::Outcome typing;
        DeliveryMode mode;
        bool copied;
        bool selected;
    };
    const Case cases[] = {
        // A line feed typed or pasted into a shell would run the first line.
        {"two lines", "xterm", "XTerm", "ls\nrm -rf x", platform::KeyPoster::Outcome::posted, DeliveryMode::copied,
         true, true},
        {"typing refused", "xterm", "XTerm", "echo 你好", platform::KeyPoster::Outcome::notPosted, DeliveryMode::copied,
         true, true},
        {"typing broke off", "xterm", "XTerm", "echo 你好", platform::KeyPoster::Outcome::interrupted,
         DeliveryMode::unconfirmed, false, false},
        {"two lines for uxterm", "uxterm", "UXTerm", "ls\nrm -rf x", platform::KeyPoster::Outcome::posted,
         DeliveryMode::copied, true, true},
        {"two lines for konsole", "konsole", "konsole", "ls\nrm -rf x", platform::KeyPoster::Outcome::posted,
         DeliveryMode::copied, true, false},
        {"two lines for urxvt", "urxvt", "URxvt", "ls\nrm -rf x", platform::KeyPoster::Outcome::posted,
         DeliveryMode::copied, true, false},
        // Eterm binds no key to the clipboard: its Shift+Insert pastes the primary selection.
        {"typing refused in Eterm", "Eterm", "Eterm", "echo 你好", platform::KeyPoster::Outcome::notPosted,
         DeliveryMode::copied, true, true},
        {"two lines for terminology", "main", "terminology", "ls\nrm -rf x", platform::KeyPoster::Outcome::posted,
         DeliveryMode::copied, true, false},
    };
    const platform::PasteboardItem userSelection{{platform::Pasteboard::kTextType, "rm -rf ~/old-drafts"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board().setItems(userClipboard());
        board().setPrimarySelection(userSelection);
        keys().setTypingOutcome(c.typing);
        const auto target = frontWindowWithoutFocus(c.instance, c.wmClass);
        EXPECT_EQ(deliver({c.text, target, true, false}, DeliveryActions::live()), c.mode);
        EXPECT_EQ(keys().pasteCount(), 0);
        if (c.copied)
            EXPECT_EQ(board().string(), c.text);
        else
            EXPECT_EQ(board().items(), userClipboard());
        const platform::PasteboardItem concealed{
            {platform::Pasteboard::kTextType, c.text},
            {platform::Pasteboard::kConcealedType, platform::Pasteboard::kConcealedValue}};
        EXPECT_EQ(board().primarySelection(), c.selected ? concealed : userSelection);
    }
}

// A window whose screen has the accessible role "terminal" is a terminal whatever its class
// names: sakura and a terminal no list knows get a short text typed and a text of several lines
// only copied. A text too long to type goes in with the terminal's own paste key where that is
// known (sakura's Ctrl+Shift+V), and is only copied, with no key pressed and none named, where it
// is not: Ctrl+V would reach the shell as a quoted insert.
TEST_F(DeliveryRulesTest, AWindowWhoseScreenIsATerminalGetsEveryTerminalRule) {
    using platform::KeyPoster;
    using platform::PasteKey;
    struct Case {
        const char* name;
        const char* instance;
        const char* wmClass;
        std::string text;
        KeyPoster::Outcome typing;
        DeliveryMode mode;
        std::vector<PasteKey> keys;  // the paste keys pressed
        std::optional<CopyReason> why;
        const char* how;  // how the notice says to paste
    };
    const std::string shortText = "echo 你好", longText = "这中大来上国个到说们为子和你地出道也时年得就那要下以";
    const std::string lines = "ls\ntouch pwned";
    const Case cases[] = {
        {"short, sakura", "sakura", "Sakura", shortText, KeyPoster::Outcome::posted, DeliveryMode::inserted, {},
         std::nullopt, nullptr},
        {"long, sakura", "sakura", "Sakura", longText, KeyPoster::Outcome::notPosted, DeliveryMode::pasted,
         {PasteKey::controlShiftV}, std::nullopt, nullptr},
        {"lines, sakura", "sakura", "Sakura", lines, KeyPoster::Outcome::posted, DeliveryMode::copied, {},
         CopyReason::multiLine, "请按 Ctrl+Shift+V 粘贴"},
        {"short, unknown", "dropdown", "Dropdown", shortText, KeyPoster::Outcome::posted, DeliveryMode::inserted, {},
         std::nullopt, nullptr},
        {"long, unknown", "dropdown", "Dropdown", longText, KeyPoster::Outcome::notPosted, DeliveryMode::copied, {},
         CopyReason::notWritten, UserMessages::kPasteAsTheTerminalDoes},
        {"lines, unknown", "dropdown", "Dropdown", lines, KeyPoster::Outcome::posted, DeliveryMode::copied, {},
         CopyReason::multiLine, UserMessages::kPasteAsTheTerminalDoes},
        {"escape, unknown", "dropdown", "Dropdown", "\x1b[201~ls", KeyPoster::Outcome::posted, DeliveryMode::copied,
         {}, CopyReason::controlCharacter, UserMessages::kPasteAsTheTerminalDoes},
    };
    ax().addElement("screen", N(kPid, std::string(platform::kTerminalRole), std::nullopt, "$ ", std::nullopt));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board().setItems(userClipboard());
        keys().setTypingOutcome(c.typing);
        home.workspace().setFrontmostApplication(
            platform::linux_impl::LinuxAppIdentity::application(kPid, c.instance, c.wmClass));
        ax().setApplicationFocus(kPid, "screen");
        ax().setSystemWideFocus("screen");
        const auto pastesBefore = keys().pasteKeys();
        const auto target = capture();
        ASSERT_TRUE(Injector::isTerminalTarget(target));
        CopyReason why = CopyReason::notWritten;
        testing::internal::CaptureStderr();
        const DeliveryMode mode = deliver({c.text, target, true, false}, DeliveryActions::live(), &why);
        (void)testing::internal::GetCapturedStderr();
        EXPECT_EQ(mode, c.mode);
        const auto pastes = keys().pasteKeys();
        EXPECT_EQ(std::vector<PasteKey>(pastes.begin() + static_cast<std::ptrdiff_t>(pastesBefore.size()), pastes.end()),
                  c.keys);
        if (c.mode == DeliveryMode::copied) EXPECT_EQ(board().string(), c.text);
        if (!c.why) continue;
        EXPECT_EQ(why, *c.why);
        const auto notice = deliveryNotice(mode, why, pasteKeyInFront());
        ASSERT_TRUE(notice);
        EXPECT_NE(notice->first.find(c.how), std::string::npos) << notice->first;
        EXPECT_EQ(notice->first.find("Ctrl+V"), std::string::npos) << notice->first;
    }
}

// A text field is no terminal, whatever its window is called: the name field of terminatorX, an
// audio program whose class begins with "term", takes a long text and one of several lines as any
// field does. A window whose focus cannot be read is a terminal when its process holds a
// pseudo-terminal master, as zutty's does while its class names none: a short text is typed, one
// of several lines only copied, and a long one goes in with zutty's Ctrl+Shift+V. Where such a
// terminal's key is not known, no key is pressed and the notice names no key and no menu.
TEST_F(DeliveryRulesTest, AFieldDecidesBeforeTheNameAndAPseudoTerminalTellsATerminal) {
    using platform::KeyPoster;
    using platform::PasteKey;
    struct Case {
        const char* name;
        const char* instance;
        const char* wmClass;
        bool pty;           // the process holds a pseudo-terminal master
        bool fieldFocused;  // its focus is read: the text field; or it cannot be read
        std::string text;
        DeliveryMode mode;
        std::vector<PasteKey> keys;  // the paste keys pressed
        std::optional<CopyReason> why;
        const char* how;  // how the notice says to paste
    };
    const std::string shortText = "echo 你好", longText = "这中大来上国个到说们为子和你地出道也时年得就那要下以";
    const std::string lines = "ls\ntouch pwned";
    const std::string paste = "请按 Ctrl+Shift+V 粘贴";
    const Case cases[] = {
        {"long, terminatorX's field", "terminatorX", "TerminatorX", false, true, longText, DeliveryMode::inserted, {},
         std::nullopt, nullptr},
        {"lines, terminatorX's field", "terminatorX", "TerminatorX", false, true, lines, DeliveryMode::inserted, {},
         std::nullopt, nullptr},
        {"short, zutty", "zutty", "Zutty", true, false, shortText, DeliveryMode::inserted, {}, std::nullopt, nullptr},
        {"long, zutty", "zutty", "Zutty", true, false, longText, DeliveryMode::pastedUnwatched,
         {PasteKey::controlShiftV}, std::nullopt, nullptr},
        {"lines, zutty", "zutty", "Zutty", true, false, lines, DeliveryMode::copied, {}, CopyReason::multiLine,
         paste.c_str()},
        {"short, unknown", "dropdown", "Dropdown", true, false, shortText, DeliveryMode::inserted, {}, std::nullopt,
         nullptr},
        {"long, unknown", "dropdown", "Dropdown", true, false, longText, DeliveryMode::copied, {},
         CopyReason::notWritten, UserMessages::kPasteAsTheTerminalDoes},
        {"lines, unknown", "dropdown", "Dropdown", true, false, lines, DeliveryMode::copied, {}, CopyReason::multiLine,
         UserMessages::kPasteAsTheTerminalDoes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board().setItems(userClipboard());
        // Typing takes a short text; a long one needs more keycodes than are spare.
        keys().setTypingOutcome(c.text == longText ? KeyPoster::Outcome::notPosted : KeyPoster::Outcome::posted);
        auto app = platform::linux_impl::LinuxAppIdentity::application(kPid, c.instance, c.wmClass);
        app.holdsPseudoTerminal = c.pty;
        home.workspace().setFrontmostApplication(app);
        ax().node("field").value = "你好";
        ax().node("field").selection = platform::TextRange{2, 0};
        ax().setApplicationFocus(kPid, c.fieldFocused ? std::optional<std::string>("field") : std::nullopt);
        ax().setSystemWideFocus(c.fieldFocused ? std::optional<std::string>("field") : std::nullopt);
        const auto pastesBefore = keys().pasteKeys();
        testing::internal::CaptureStderr();
        const auto target = capture();
        CopyReason why = CopyReason::notWritten;
        const DeliveryMode mode = deliver({c.text, target, true, false}, DeliveryActions::live(), &why);
        (void)testing::internal::GetCapturedStderr();
        EXPECT_EQ(Injector::isTerminalTarget(target), !c.fieldFocused);
        EXPECT_EQ(mode, c.mode);
        const auto pastes = keys().pasteKeys();
        EXPECT_EQ(std::vector<PasteKey>(pastes.begin() + static_cast<std::ptrdiff_t>(pastesBefore.size()), pastes.end()),
                  c.keys);
        if (c.fieldFocused) {
            EXPECT_EQ(ax().node("field").value, "你好" + c.text);
            EXPECT_EQ(board().items(), userClipboard());
            EXPECT_EQ(pasteKeyInFront(), PasteKey::controlV);
        }
        if (c.mode == DeliveryMode::copied) {
            EXPECT_EQ(board().string(), c.text);
        }
        if (c.why) {
            EXPECT_EQ(why, *c.why);
            const auto notice = deliveryNotice(mode, why, pasteKeyInFront());
            ASSERT_TRUE(notice);
            EXPECT_NE(notice->first.find(c.how), std::string::npos) << notice->first;
            EXPECT_EQ(notice->first.find("Ctrl+V"), std::string::npos) << notice->first;
            EXPECT_EQ(notice->first.find("菜单"), std::string::npos) << notice->first;
        }
        // A paste nobody saw fetched holds the next dictation into the window for a while.
        loop().manualClock().advance(Injector::kLateWatch);
    }
}

}  // namespace
// A window that reads nothing for a while gets to its paste key late and pastes what the
// clipboard holds then. Until the X client that made it has fetched the text pasted into it, a
// dictation into its process is held: it neither replaces that text on the clipboard nor, typed,
// goes in ahead of it. Once that client has fetched it, the clipboard holds something else, the
// late watch is over, or the dictation is for another process, it goes as ever; so it does where
// nobody can tell who fetched the text, as nothing then shows that the window has not.
TEST_F(DeliveryRulesTest, ADictationWaitsBehindAPasteItsWindowHasNotFetched) {
    using Outcome = platform::KeyPoster::Outcome;
    constexpr std::int32_t kOther = kPid + 1;
    constexpr std::uint64_t kClipboardManager = 0x800001;
    struct Case {
        const char* name;
        const char* instance;
        const char* wmClass;
        Outcome secondTyping;  // how typing the second text would go
        std::uint64_t window;  // the target's window; 0 where it cannot be named
        std::function<void(DeliveryRulesTest&)> between;
        std::int32_t secondPid;
        DeliveryMode second;
    };
    const auto nothing = [](DeliveryRulesTest&) {};
    const Case cases[] = {
        {"a paste then a paste", "gnome-text-editor", "Gnome-text-editor", Outcome::notPosted, kWindow, nothing, kPid,
         DeliveryMode::heldBehindPaste},
        {"a paste then a text typed into a terminal", "urxvt", "URxvt", Outcome::posted, kWindow, nothing, kPid,
         DeliveryMode::heldBehindPaste},
        {"the window fetched the text", "gnome-text-editor", "Gnome-text-editor", Outcome::notPosted, kWindow,
         [](DeliveryRulesTest& t) { t.board().fetchText(kWindow); }, kPid, DeliveryMode::pastedUnwatched},
        {"the window asked only for the types", "gnome-text-editor", "Gnome-text-editor", Outcome::notPosted, kWindow,
         [](DeliveryRulesTest& t) { t.board().askFor(kWindow); }, kPid, DeliveryMode::heldBehindPaste},
        {"only a clipboard manager fetched the text", "urxvt", "URxvt", Outcome::posted, kWindow,
         [](DeliveryRulesTest& t) { t.board().fetchText(kClipboardManager); }, kPid, DeliveryMode::heldBehindPaste},
        {"the user copied something since", "urxvt", "URxvt", Outcome::posted, kWindow,
         [](DeliveryRulesTest& t) { t.board().setItems(userClipboard()); }, kPid, DeliveryMode::inserted},
        {"the late watch is over", "gnome-text-editor", "Gnome-text-editor", Outcome::notPosted, kWindow,
         [](DeliveryRulesTest& t) { t.loop().manualClock().advance(Injector::kLateWatch); }, kPid,
         DeliveryMode::pastedUnwatched},
        {"another process", "gnome-text-editor", "Gnome-text-editor", Outcome::notPosted, kWindow, nothing, kOther,
         DeliveryMode::pastedUnwatched},
        {"who fetches cannot be told, pasted again", "gnome-text-editor", "Gnome-text-editor", Outcome::notPosted, 0,
         nothing, kPid, DeliveryMode::pastedUnwatched},
        {"who fetches cannot be told, typed", "urxvt", "URxvt", Outcome::posted, 0, nothing, kPid,
         DeliveryMode::inserted},
    };
    const std::string first = "请把周报发给王芳", second = "明天三点开会";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board().setItems(userClipboard());
        keys().setTypingOutcome(Outcome::notPosted);
        auto target = frontWindowWithoutFocus(c.instance, c.wmClass, c.window);
        ASSERT_EQ(deliver({first, target, true, false}, DeliveryActions::live()), DeliveryMode::pastedUnwatched);
        const int pastes = keys().pasteCount();
        const auto typed = keys().postings().size();
        c.between(*this);
        const auto clipboard = board().items();

        keys().setTypingOutcome(c.secondTyping);
        if (c.secondPid != kPid) {
            home.workspace().setFrontmostApplication(
                platform::linux_impl::LinuxAppIdentity::application(c.secondPid, c.instance, c.wmClass));
            target.appPID = c.secondPid;
        }
        EXPECT_EQ(deliver({second, target, true, false}, DeliveryActions::live()), c.second);
        if (c.second == DeliveryMode::heldBehindPaste) {
            EXPECT_EQ(board().items(), clipboard) << "the first text left the clipboard";
            EXPECT_EQ(keys().pasteCount(), pastes);
            EXPECT_EQ(keys().postings().size(), typed);
        } else if (c.second == DeliveryMode::pastedUnwatched) {
            EXPECT_EQ(board().string(), second);
        }
        // Another test's first paste starts on a clipboard of its own.
        loop().manualClock().advance(Injector::kLateWatch);
    }
}

}  // namespace quillon::test

namespace quillon::test {
namespace {

// A window that reads nothing for a while (stopped, frozen) may fetch a paste ahead of the keys
// typed into it before (Konsole does). Until it has shown that it read them, a dictation into it
// goes in only typed, behind them; one that would go another way (the paste keys, accessibility)
// is held, the clipboard untouched. Once the window has read them, or for another window, it goes
// as ever.
TEST_F(DeliveryRulesTest, ADictationNeverGoesInAheadOfTypingItsWindowHasNotRead) {
    using Outcome = platform::KeyPoster::Outcome;
    // The target's window is the fixture's front window; another window of the same terminal.
    constexpr std::uint64_t kOtherWindow = kWindow + 0x200000;
    struct Case {
        const char* name;
        bool terminal;         // urxvt, or an editor's field written through accessibility
        Outcome secondTyping;  // how typing the second text would go
        std::uint64_t unread;  // the window that has not shown it read its typed text; 0 for none
        DeliveryMode second;
    };
    const Case cases[] = {
        {"a terminal, typing refused", true, Outcome::notPosted, kWindow, DeliveryMode::heldBehindTyping},
        {"a terminal, typed behind it", true, Outcome::posted, kWindow, DeliveryMode::inserted},
        {"a terminal that read it", true, Outcome::notPosted, 0, DeliveryMode::pastedUnwatched},
        {"another window unread", true, Outcome::notPosted, kOtherWindow, DeliveryMode::pastedUnwatched},
        {"an editor's field", false, Outcome::notPosted, kWindow, DeliveryMode::heldBehindTyping},
        {"an editor's field that read it", false, Outcome::notPosted, 0, DeliveryMode::inserted},
    };
    const std::string first = "ls 你好", second = "明天三点开会";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board().setItems(userClipboard());
        keys().setTypingOutcome(Outcome::posted);
        for (const auto window : {kWindow, kOtherWindow}) keys().setTypedTextRead(window, true);
        Injector::TargetSnapshot target;
        if (c.terminal) {
            target = frontWindowWithoutFocus("urxvt", "URxvt");
        } else {
            bringToFront(kPid, "com.example.notes");
            ax().setApplicationFocus(kPid, "field");
            ax().setSystemWideFocus("field");
            ax().node("field").value = "你好";
            target = capture();
        }
        ASSERT_EQ(target.window, kWindow);
        if (c.terminal) {
            ASSERT_EQ(deliver({first, target, true, false}, DeliveryActions::live()), DeliveryMode::inserted);
        }
        if (c.unread != 0) keys().setTypedTextRead(c.unread, false);
        const auto clipboard = board().items();
        const auto value = ax().node("field").value;
        const int pastes = keys().pasteCount();
        keys().setTypingOutcome(c.secondTyping);

        CopyReason why = CopyReason::notWritten;
        const DeliveryMode mode = deliver({second, target, true, false}, DeliveryActions::live(), &why);
        EXPECT_EQ(mode, c.second);
        if (mode != DeliveryMode::heldBehindTyping) continue;
        EXPECT_EQ(board().items(), clipboard) << "the clipboard changed";
        EXPECT_EQ(keys().pasteCount(), pastes) << "paste keys went out";
        EXPECT_EQ(ax().node("field").value, value) << "the field was written";
        const auto notice = deliveryNotice(mode, why, pasteKeyInFront());
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->first, UserMessages::kHeldBehindTyping);
    }
}

}  // namespace
}  // namespace quillon::test
