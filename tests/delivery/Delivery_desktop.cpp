// Delivery into a real Qt application under Xvfb + openbox + AT-SPI: the captured target,
// insertion, verified paste with the user's clipboard coming back, typing, and refusals.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xinput.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>

#include "CatTerminal.h"
#include "DashTerminal.h"
#include "DesktopProgram.h"
#include "ShellTerminal.h"
#include "TestFieldsApp.h"
#include "app/DeliveryDecision.h"
#include "app/UserMessages.h"
#include "base/SharedInstance.h"
#include "delivery/Injector.h"
#include "feedback/Toast.h"
#include "hotkeys/UnifiedHotkeyRuntime.h"
#include "platform/TerminalApplications.h"
#include "platform/UserInputCount.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/AtspiSecureInput.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XInput2Display.h"
#include "platform/linux/XInput2KeyEventSource.h"
#include "platform/linux/XTestKeyPoster.h"
#include "platform/qt/QtApplication.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtPasteboard.h"
#include "platform/sim/SimBundleInfo.h"
#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimSystemLog.h"
#include "storage/ConfigStore.h"
#include "storage/DataCrypto.h"
#include "storage/DataDirectory.h"
#include "support/ChildProcess.h"
#include "support/DeliverAtOnce.h"
#include "support/DesktopAccessibility.h"
#include "support/HangLimit.h"
#include "support/TempFolder.h"
#include "support/XTestKeys.h"
#include "termmemory/DictionaryStore.h"
#include "termmemory/ExternalEditObserver.h"

namespace quillon::test {
namespace {

using platform::AccessibilityStatus;
using platform::SecureInput;
using platform::TextRange;
using platform::linux_impl::AtspiAccessibility;
using R = Injector::DirectResult;

const std::string kText = "中文 Hello 😀👩‍👩‍👧";
const std::string kBinaryType = "application/x-quillon-test";
const std::string kBinary{"\x00\x01\xff", 3};

struct Desktop {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<platform::qt_impl::QtMainQueue> mainQueue;
    std::shared_ptr<platform::linux_impl::AtspiAccessibility> ax;
    std::shared_ptr<platform::linux_impl::AtspiSecureInput> secureInput;
    std::shared_ptr<platform::linux_impl::X11Workspace> workspace;
    std::shared_ptr<platform::linux_impl::XTestKeyPoster> poster;
    std::shared_ptr<platform::qt_impl::QtPasteboard> pasteboard;

    // The real ports, installed again after a test that dropped every shared instance.
    void installPorts() {
        MainQueue::setShared(mainQueue.get());
        if (workspace) platform::setWorkspace(workspace);
        if (ax) platform::setAccessibility(ax);
        if (poster) platform::setKeyPoster(poster);
        platform::setPasteboard(pasteboard);
        platform::setSystemLog(std::make_shared<platform::sim::SimSystemLog>());
    }
};

Desktop* desktop = nullptr;

class DeliveryDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
        desktop = new Desktop;
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        platform::qt_impl::keepEventLoopOffGLib();
        static int argc = 1;
        static char name[] = "quillon_delivery_desktop_tests";
        static char* argv[] = {name, nullptr};
        desktop->app = std::make_unique<QApplication>(argc, argv);
        desktop->mainQueue = std::make_unique<platform::qt_impl::QtMainQueue>();
        enableDesktopAccessibility();
        desktop->workspace = platform::linux_impl::X11Workspace::open();
        desktop->ax = platform::linux_impl::AtspiAccessibility::start();
        desktop->poster = platform::linux_impl::XTestKeyPoster::open();
        desktop->pasteboard = std::make_shared<platform::qt_impl::QtPasteboard>();
        desktop->installPorts();
        if (desktop->ax) desktop->secureInput = std::make_shared<platform::linux_impl::AtspiSecureInput>(desktop->ax);
    }
    static void TearDownTestSuite() {
        if (!desktop) return;
        if (desktop->poster) desktop->poster->clearTypedKeys();
        MainQueue::setShared(nullptr);
        // The ports stay installed (their slots keep them); the application goes last.
        delete desktop;
        desktop = nullptr;
    }

    void SetUp() override {
        if (!desktop) GTEST_SKIP() << "no desktop session (run under scripts/test)";
        ASSERT_TRUE(desktop->ax) << "no AT-SPI bus";
        ASSERT_TRUE(platform::accessibility().isTrusted());
        fields_ = std::make_unique<TestFieldsApp>();
        ASSERT_GT(fields_->pid(), 0) << "quillon-test-fields did not start";
    }
    void TearDown() override {
        kdeEditor_.reset();
        fields_.reset();
    }

    // Focuses `field` and waits until the desktop reports it as the focused element.
    Injector::TargetSnapshot focusAndCapture(const std::string& field, const std::string& role) {
        EXPECT_TRUE(fields_->focus(field));
        std::optional<Injector::TargetSnapshot> target;
        pumpUntil([&] {
            target = Injector::captureTarget();
            return target && target->appPID == fields_->pid() && target->focusedElement &&
                   Injector::stringAttribute("AXRole", *target->focusedElement) == role &&
                   (field != "passwordField") ==
                       (Injector::stringAttribute("AXSubrole", *target->focusedElement) != "AXSecureTextField");
        });
        EXPECT_TRUE(target && target->focusedElement) << field << " was not captured";
        return target.value_or(Injector::TargetSnapshot{});
    }

    // The target of the application `pid` once it is captured with its focused element. The
    // window may come to the front a moment before its widgets are on the bus.
    static std::optional<Injector::TargetSnapshot> captureExactly(pid_t pid) {
        std::optional<Injector::TargetSnapshot> target;
        pumpUntil(
            [&] {
                target = Injector::captureTarget();
                return target && target->appPID == pid && target->focusedElement;
            },
            kHangLimit);
        return target;
    }

    // The user copied a text and a binary type a while before dictating: this process has heard
    // of the copy.
    [[nodiscard]] bool userCopied() {
        const auto countBefore = platform::pasteboard().changeCount();
        return fields_->copy("原剪贴板", kBinaryType, kBinary) &&
               pumpUntil([&] { return platform::pasteboard().changeCount() > countBefore; });
    }

    // Whether the user's copy, text and binary type, is on the clipboard again within the hang limit.
    [[nodiscard]] bool userClipboardComesBack() {
        return pumpUntil([&] {
            const auto seen = fields_->clipboard(kBinaryType);
            return seen && seen->first == "原剪贴板" && seen->second == kBinary;
        });
    }

    // A delivery run to its end: the event loop serves the clipboard while its keys wait for the
    // target (GNOME Terminal's question to the new owner).
    static DeliveryMode deliverToTheEnd(const DeliveryRequest& request, CopyReason* why = nullptr) {
        std::optional<DeliveryMode> told;
        const auto pending = quillon::deliver(request, DeliveryActions::live(), [&](DeliveryMode mode, CopyReason r) {
            told = mode;
            if (why) *why = r;
        });
        EXPECT_TRUE(pumpUntil([&] { return told.has_value(); })) << "the delivery never ended";
        return told.value_or(DeliveryMode::failed);
    }

    // A terminal as the target of a delivery: holding the keyboard, which follows the window
    // manager's choice a moment after the window comes up, and then captured with its focused
    // element, as a user's shortcut is pressed in the window that takes the keys. Captured before
    // the window manager settled, the target could name another window of the terminal than the
    // one in front when the keys go out, and the delivery would rightly refuse them.
    static std::optional<Injector::TargetSnapshot> terminalTarget(pid_t pid) {
        if (!pumpUntil([&] { return keyboardFocusPid() == pid; })) return std::nullopt;
        return captureExactly(pid);
    }

    // KDE's editor (Qt 5) on an empty file of its own.
    class KdeEditor {
    public:
        bool waitUntilInFront(std::chrono::milliseconds timeout) const { return program_.waitUntilInFront(timeout); }
        pid_t pid() const { return program_.pid(); }

    private:
        static std::string emptyFile(const std::string& folder) {
            std::string file = folder + "/empty.txt";
            std::ofstream{file};
            return file;
        }

        TempFolder folder_{(std::filesystem::temp_directory_path() / "quillon-kwrite-XXXXXX").string()};
        std::string file_ = emptyFile(folder_.path());
        DesktopProgram program_{{"kwrite", file_}};
    };

    // The target of `pid` once its focused text view is captured; nothing when it never is.
    static std::optional<Injector::TargetSnapshot> captureView(pid_t pid, std::chrono::milliseconds within) {
        std::optional<Injector::TargetSnapshot> target;
        const bool captured = pumpUntil(
            [&] {
                target = Injector::captureTarget();
                return target && target->appPID == pid && target->focusedElement &&
                       Injector::stringAttribute("AXRole", *target->focusedElement) == "AXTextArea";
            },
            within);
        return captured ? target : std::nullopt;
    }

    // Starts the editor (kept in kdeEditor_) and captures its view. The editor does not always
    // join the accessibility bus (Qt 5 then logs "Error in contacting registry"): a start whose
    // view is not captured within the hang limit is ended and the editor started again, as a
    // user would.
    std::optional<Injector::TargetSnapshot> startKdeEditorAndCaptureItsView() {
        for (int start = 0; start < 6; ++start) {
            kdeEditor_ = std::make_unique<KdeEditor>();
            const HangDeadline deadline;
            if (!kdeEditor_->waitUntilInFront(deadline.left())) continue;
            if (auto view = captureView(kdeEditor_->pid(), deadline.left())) return view;
        }
        return std::nullopt;
    }

    // The role of the element that has the desktop's focus; nothing while a menu holds it.
    static std::optional<std::string> focusedRole() {
        const auto focused = platform::accessibility().focusedElementSystemWide();
        if (focused.status != AccessibilityStatus::success || !focused.element) return std::nullopt;
        return platform::accessibility().role(*focused.element);
    }

    static bool aMenuHoldsTheFocus() {
        return platform::accessibility().focusedElementSystemWide().status == AccessibilityStatus::menuHasFocus;
    }

    // Taps Right Alt until a menu holds the focus; whether one did within the hang limit.
    // A busy editor may take the tap before it can act on it: Qt forgets a lone Alt when the
    // window's activation or a focus change is handled between its press and its release, and the
    // editor handles those late on a busy machine. A tap it does take may open the menu bar late,
    // so each tap waits twice as long as the one before it for the menu.
    static bool tapAltUntilAMenuHoldsTheFocus(XTestDriver& keys) {
        const HangDeadline deadline;
        for (std::chrono::milliseconds wait{1000}; deadline.left().count() > 0; wait *= 2) {
            keys.tap(kXRightAlt, std::chrono::milliseconds(80));
            if (pumpUntil(aMenuHoldsTheFocus, std::min(wait, deadline.left()))) return true;
        }
        return false;
    }

    // Gives the test application's announcement the time to reach the desktop: a read made
    // before it arrives answers the field in any case, so nothing can tell it arrived. The
    // application answers a call about `target` in the meantime.
    static void waitForAnnouncement(const Injector::TargetSnapshot& target) {
        pumpUntil([] { return false; }, std::chrono::milliseconds(1500));
        ASSERT_TRUE(Injector::axValue(*target.focusedElement)) << "the application did not answer";
    }

    std::unique_ptr<TestFieldsApp> fields_;
    std::unique_ptr<KdeEditor> kdeEditor_;
};

TEST_F(DeliveryDesktop, CapturesTheFocusedFieldWithItsRole) {
    const auto line = focusAndCapture("lineEdit", "AXTextField");
    EXPECT_EQ(line.appPID, fields_->pid());
    EXPECT_FALSE(line.appLevelOnly);
    EXPECT_FALSE(line.webEditorUnicode);
    EXPECT_EQ(line.selectedRange, (TextRange{0, 0}));
    EXPECT_EQ(line.bundleIdentifier, "quillon-test-fields");
    EXPECT_EQ(desktop->secureInput->state(), SecureInput::State::off);

    const auto text = focusAndCapture("textEdit", "AXTextArea");
    EXPECT_FALSE(*text.focusedElement == *line.focusedElement);
    EXPECT_TRUE(Injector::isTargetUnchanged(text));

    const auto password = focusAndCapture("passwordField", "AXTextField");
    EXPECT_EQ(Injector::stringAttribute("AXSubrole", *password.focusedElement), "AXSecureTextField");
    EXPECT_EQ(desktop->secureInput->state(), SecureInput::State::on);
}

// The desktop's accessibility switch is followed as it changes: delivery must stop the moment
// it goes off and work again once it is back on.
TEST_F(DeliveryDesktop, TrustFollowsTheDesktopSwitch) {
    auto& ax = platform::accessibility();
    ASSERT_TRUE(setDesktopAccessibility(false));
    EXPECT_TRUE(pumpUntil([&] { return !ax.isTrusted(); }));
    ax.requestTrust();
    EXPECT_TRUE(ax.isTrusted()) << "on at once after asking, not only after the announcement";
    pumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(ax.isTrusted());
    ASSERT_TRUE(setDesktopAccessibility(false));
    EXPECT_TRUE(pumpUntil([&] { return !ax.isTrusted(); }));
    ASSERT_TRUE(enableDesktopAccessibility());
    EXPECT_TRUE(pumpUntil([&] { return ax.isTrusted(); }));
}

TEST_F(DeliveryDesktop, InsertionReplacesTheSelectionExactly) {
    ASSERT_TRUE(fields_->set("lineEdit", "ab😀cd"));
    ASSERT_TRUE(fields_->focus("lineEdit"));
    ASSERT_TRUE(fields_->select("lineEdit", 1, 3));  // "b😀" in UTF-16 units
    auto target = focusAndCapture("lineEdit", "AXTextField");
    ASSERT_EQ(target.selectedRange, (TextRange{1, 3}));
    ASSERT_EQ(Injector::insertViaAccessibility(kText, target), R::shown);
    const std::string expected = "a" + kText + "cd";
    EXPECT_TRUE(pumpUntil([&] { return fields_->value("lineEdit") == expected; }))
        << fields_->value("lineEdit").value_or("(none)");

    target = focusAndCapture("textEdit", "AXTextArea");
    ASSERT_EQ(Injector::insertViaAccessibility(kText, target), R::shown);
    EXPECT_TRUE(pumpUntil([&] { return fields_->value("textEdit") == kText; }));
}

// A text that starts with U+FEFF is pasted too: Qt takes it for a byte order mark and drops it,
// which makes the clipboard's text no other than the dictation's as the field shows it.
TEST_F(DeliveryDesktop, VerifiedPasteLandsAndGivesTheUserClipboardBack) {
    for (const std::string& text : {kText, "\uFEFF" + kText}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(userCopied());
        ASSERT_TRUE(fields_->set("lineEdit", "你好"));
        const auto target = focusAndCapture("lineEdit", "AXTextField");
        ASSERT_EQ(target.selectedRange, (TextRange{2, 0}));
        ASSERT_EQ(platform::pasteboard().string(), "原剪贴板");

        ASSERT_EQ(Injector::pasteAndVerify(text, target), Injector::PasteOutcome::watched);
        EXPECT_TRUE(pumpUntil([&] { return fields_->value("lineEdit") == "你好" + kText; }))
            << fields_->value("lineEdit").value_or("(none)");
        EXPECT_TRUE(userClipboardComesBack()) << "the user's clipboard never came back";
    }
}

// A text the clipboard cannot hold as it is (not UTF-8) is refused, and the user's copy, text and
// binary type, stays where it was.
TEST_F(DeliveryDesktop, AClipboardWriteThatIsRefusedLeavesTheUsersCopy) {
    ASSERT_TRUE(userCopied());
    EXPECT_FALSE(Injector::copyToClipboard("听写\xff"));
    const auto seen = fields_->clipboard(kBinaryType);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->first, "原剪贴板");
    EXPECT_EQ(seen->second, kBinary);
}

TEST_F(DeliveryDesktop, TypingLandsExactly) {
    const auto target = focusAndCapture("lineEdit", "AXTextField");
    ASSERT_EQ(Injector::typeUnicode(kText, target), R::submitted);
    EXPECT_TRUE(pumpUntil([&] { return fields_->value("lineEdit") == kText; }))
        << fields_->value("lineEdit").value_or("(none)");
}

TEST_F(DeliveryDesktop, TargetThatLostFocusIsRefused) {
    const auto target = focusAndCapture("lineEdit", "AXTextField");
    focusAndCapture("textEdit", "AXTextArea");
    EXPECT_FALSE(Injector::isTargetUnchanged(target));
    EXPECT_EQ(Injector::insertViaAccessibility(kText, target), R::notAttempted);
    EXPECT_EQ(Injector::typeUnicode(kText, target), R::uncertain);
    EXPECT_EQ(Injector::pasteAndVerify(kText, target), Injector::PasteOutcome::notDispatched);
    pumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(fields_->value("lineEdit"), "");
    EXPECT_EQ(fields_->value("textEdit"), "");
}

// A target whose answers come after the accessibility call's time limit (its main thread busy, as
// on a loaded machine) is slow, not changed: the check before the write waits for its answer, and
// gives up only on a target still silent after the check's bound.
TEST_F(DeliveryDesktop, TargetThatAnswersLateIsUnchangedAndOneThatStaysSilentIsNot) {
    struct Case {
        const char* name;
        std::chrono::milliseconds busy;
        bool unchanged;
    };
    const Case cases[] = {
        {"answers after two call limits", 2 * platform::linux_impl::AtspiAccessibility::kCallTimeout, true},
        {"silent well past the bound", 4 * Injector::kTargetAnswerBound, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = focusAndCapture("lineEdit", "AXTextField");
        ASSERT_TRUE(target.selectedRange);
        ASSERT_TRUE(fields_->stall(c.busy));
        EXPECT_EQ(Injector::isTargetUnchanged(target), c.unchanged);
        // The next case starts once the application answers again.
        ASSERT_TRUE(fields_->value("lineEdit"));
    }
}

// A target that falls silent around the delivery (a page that hangs, a busy machine) while the
// user presses Tab: the Tab waits in the target's queue, and paste keys sent after it would land
// in the next field. The text never goes there; it is only copied. With nothing done meanwhile it
// lands in the captured field or stays on the clipboard, never both. The target plays Firefox's
// page, which takes no accessibility insertion, so the text would go by the paste keys.
TEST_F(DeliveryDesktop, TextNeverFollowsTheUsersTabOutOfASilentTarget) {
    constexpr std::uint8_t kXTab = 23;
    platform::setKeyEventSource(std::make_shared<platform::linux_impl::XInput2KeyEventSource>());
    auto listener = UnifiedHotkeyRuntime::create();
    ASSERT_TRUE(listener->start()) << "no key listener";
    XTestDriver keys;
    ASSERT_TRUE(keys.ok());
    DeliveryActions actions = DeliveryActions::live();
    actions.insertViaAccessibility = [](const std::string&, const Injector::TargetSnapshot&, Injector::TargetWait*) {
        return R::notAttempted;
    };
    struct Case {
        const char* name;
        std::chrono::milliseconds silent;
        bool userTabs;
    };
    const Case cases[] = {
        {"silent 1.5 s, Tab meanwhile", std::chrono::milliseconds(1500), true},
        {"silent 3 s, Tab meanwhile", std::chrono::milliseconds(3000), true},
        {"silent 3 s, nothing done", std::chrono::milliseconds(3000), false},
        {"silent 1.5 s, nothing done", std::chrono::milliseconds(1500), false},
    };
    const std::string text = "只写进原来的输入框";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fields_->set("lineEdit", ""));
        ASSERT_TRUE(fields_->set("textEdit", ""));
        const auto target = focusAndCapture("lineEdit", "AXTextField");
        const auto mark = platform::UserInputCount::current();
        ASSERT_TRUE(fields_->stall(c.silent));
        if (c.userTabs) {
            keys.tap(kXTab, std::chrono::milliseconds(20));
            ASSERT_TRUE(waitUntil([&] { return platform::UserInputCount::current() != mark; }))
                << "the listener never saw the Tab";
        }
        const DeliveryMode mode = deliver({text, target, true, false}, actions);
        // The target answers again once it has handled what was queued for it before; a paste
        // sent meanwhile would show by then.
        ASSERT_TRUE(fields_->value("lineEdit"));
        pumpUntil([] { return false; }, std::chrono::milliseconds(500));
        const auto line = fields_->value("lineEdit");
        EXPECT_EQ(fields_->value("textEdit"), "") << "the text followed the focus";
        if (c.userTabs || mode == DeliveryMode::copied) {
            EXPECT_EQ(mode, DeliveryMode::copied);
            EXPECT_EQ(line, "");
            EXPECT_EQ(platform::pasteboard().string(), text);
        } else {
            EXPECT_EQ(mode, DeliveryMode::pasted);
            EXPECT_EQ(line, text);
        }
    }
    listener->stop();
}

// A target that answers the delivery's first check late and stops again before the route looks
// (its main thread busy twice over) is waited for once per delivery, not once per check: the
// route's check has only what is left of the bound the first look started, and the text is only
// copied, a bound after the first look rather than a bound per check.
TEST_F(DeliveryDesktop, ATargetSilentAgainAfterALateAnswerIsWaitedForOncePerDelivery) {
    ASSERT_TRUE(fields_->set("lineEdit", ""));
    const auto target = focusAndCapture("lineEdit", "AXTextField");
    ASSERT_TRUE(target.selectedRange);
    DeliveryActions actions = DeliveryActions::live();
    std::optional<bool> firstCheck;
    bool stalledAgain = false;
    actions.isTargetUnchanged = [&](const Injector::TargetSnapshot& snapshot, Injector::TargetWait* wait) {
        firstCheck = Injector::isTargetUnchanged(snapshot, wait);
        stalledAgain = fields_->stall(2 * Injector::kTargetAnswerBound);
        return *firstCheck;
    };
    const std::string text = "只复制，不写进输入框";
    ASSERT_TRUE(fields_->stall(2 * AtspiAccessibility::kCallTimeout));
    const auto started = std::chrono::steady_clock::now();
    const DeliveryMode mode = deliver({text, target, true, false}, actions);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::printf("[ measured ] the delivery took %lld ms\n", static_cast<long long>(took.count()));
    ASSERT_EQ(firstCheck, true) << "the target never passed the first check";
    ASSERT_TRUE(stalledAgain);
    EXPECT_EQ(mode, DeliveryMode::copied);
    // A bound per check would take two bounds at least after the first answer.
    EXPECT_LT(took, 2 * Injector::kTargetAnswerBound);
    EXPECT_EQ(platform::pasteboard().string(), text);
    // The field shows nothing once the application answers again.
    ASSERT_TRUE(fields_->value("lineEdit"));
    EXPECT_EQ(fields_->value("lineEdit"), "");
}

TEST_F(DeliveryDesktop, AnotherApplicationComingToTheFrontIsAnnounced) {
    focusAndCapture("lineEdit", "AXTextField");
    std::vector<std::int32_t> activated;
    auto subscription = platform::workspace().observeActivations(
        [&](const platform::RunningApplication& app) { activated.push_back(app.pid); });
    TestFieldsApp second;
    ASSERT_GT(second.pid(), 0);
    ASSERT_TRUE(second.focus("textEdit"));
    EXPECT_TRUE(
        pumpUntil([&] { return std::find(activated.begin(), activated.end(), second.pid()) != activated.end(); }));
    const auto front = platform::workspace().frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, second.pid());
    EXPECT_EQ(front->name, "quillon-test-fields");
}

TEST_F(DeliveryDesktop, PasswordFieldIsSecureInput) {
    const auto target = focusAndCapture("passwordField", "AXTextField");
    EXPECT_EQ(Injector::stringAttribute("AXSubrole", *target.focusedElement), "AXSecureTextField");
    EXPECT_EQ(desktop->secureInput->state(), SecureInput::State::on);
    // Delivery there never types: the text only goes to the clipboard.
    EXPECT_EQ(deliver({"不该出现", target, true, false}, DeliveryActions::live()), DeliveryMode::copied);
    pumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(fields_->value("passwordField"), "");
}

// Our own window in front: its accessibility tree is served on this very thread, so every
// read of it from here must come back at once rather than wait on itself until it times out.
TEST_F(DeliveryDesktop, OwnWindowInFrontIsReadWithoutWaitingOnItself) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    layout->addWidget(edit);
    edit->setText("自己的窗口");
    edit->setSelection(0, 2);
    window.resize(320, 120);
    window.show();
    window.activateWindow();
    window.raise();
    edit->setFocus(Qt::OtherFocusReason);
    auto& ax = platform::accessibility();
    const auto ownPID = static_cast<std::int32_t>(::getpid());
    ASSERT_TRUE(pumpUntil([&] {
        const auto front = platform::workspace().frontmostApplication();
        const auto focused = ax.focusedElementSystemWide();
        return front && front->pid == ownPID && focused.element && ax.processId(*focused.element) == ownPID;
    })) << "our own line edit never got the desktop's focus";

    // No events run from here on, as while the main thread handles a shortcut.
    const auto started = std::chrono::steady_clock::now();
    const auto target = Injector::captureTarget();
    const auto secure = desktop->secureInput->state();
    const auto focused = ax.focusedElementSystemWide();
    ASSERT_TRUE(focused.element);
    const auto selected = ax.selectedText(*focused.element);
    const auto range = ax.selectedRange(*focused.element);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_LT(elapsed, std::chrono::seconds(1)) << "reads of our own tree waited on themselves";

    ASSERT_TRUE(target);
    EXPECT_EQ(target->appPID, ownPID);
    EXPECT_FALSE(target->selectedRange);
    EXPECT_EQ(secure, SecureInput::State::unknown);
    EXPECT_FALSE(selected);
    EXPECT_FALSE(range);
    // Our own window is never typed into: the text only goes to the clipboard.
    EXPECT_EQ(deliver({"不该出现", target, true, false}, DeliveryActions::live()), DeliveryMode::copied);
    EXPECT_EQ(edit->text().toStdString(), "自己的窗口");
}

// A terminal shows no accessibility tree: it is an application-level target, dictatable all
// the same. The text is typed (read back from a file the terminal's shell writes) and the
// user's clipboard, text and binary data, is exactly as it was.
TEST_F(DeliveryDesktop, TerminalGetsTheTextTypedAndTheClipboardStays) {
    ASSERT_TRUE(userCopied());
    const std::string text = "请把周报发给王芳 OK 👍";
    CatTerminal xterm("quillon-terminal-out");
    ASSERT_TRUE(xterm.waitUntilReading());
    const std::string& out = xterm.out();

    const auto target = Injector::captureTarget();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->appPID, xterm.pid());
    EXPECT_TRUE(target->appLevelOnly);
    EXPECT_FALSE(secureInputActive(target));
    EXPECT_EQ(deliver({text, target, true, false}, DeliveryActions::live()), DeliveryMode::inserted);
    EXPECT_TRUE(pumpUntil([&] { return readFile(out) == text; })) << readFile(out).value_or("(no file)");
    const auto seen = fields_->clipboard(kBinaryType);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->first, "原剪贴板");
    EXPECT_EQ(seen->second, kBinary);
}

// A terminal that gets to its keys late (held here, as a loaded machine holds it) reads each
// typed key as the character it was typed for, however long after the typing that is.
TEST_F(DeliveryDesktop, TerminalThatReadsItsKeysLateGetsTheTypedTextExactly) {
    struct Case {
        std::chrono::milliseconds held;
        std::string text;
        bool nextRun;  // typed by a poster of its own, as the program's next run would
    };
    // Each text takes one mapping of the spare keycodes. The second finds the first's characters
    // still mapped, by a poster it does not know: it presses the space as it is and maps its
    // other characters beside the first's, which the terminal may not have read.
    ASSERT_TRUE(desktop->poster);
    desktop->poster->clearTypedKeys();
    for (const Case& c : {Case{std::chrono::seconds(1), "请把周报发给王芳 OK", false},
                          Case{std::chrono::seconds(3), "明天三点开会 ✓", true}}) {
        SCOPED_TRACE("held " + std::to_string(c.held.count()) + " ms");
        const auto poster = c.nextRun ? platform::linux_impl::XTestKeyPoster::open() : desktop->poster;
        ASSERT_TRUE(poster);
        platform::setKeyPoster(poster);
        CatTerminal xterm("quillon-late-terminal-out");
        ASSERT_TRUE(xterm.waitUntilReading());
        const std::string& out = xterm.out();
        const auto target = Injector::captureTarget();
        ASSERT_TRUE(target && target->appPID == xterm.pid());
        ASSERT_TRUE(pumpUntil([&] { return keyboardFocusPid() == xterm.pid(); }))
            << "the terminal is active but never got the keyboard";

        ::kill(xterm.pid(), SIGSTOP);
        const R typed = Injector::typeUnicode(c.text, *target);
        pumpUntil([] { return false; }, c.held);
        ::kill(xterm.pid(), SIGCONT);
        desktop->installPorts();
        EXPECT_EQ(typed, R::submitted);
        // A key of the keyboard's own after the text: once it is written, so is all before it.
        XTestDriver keys;
        keys.tap(kXA, std::chrono::milliseconds(20));
        EXPECT_TRUE(pumpUntil([&] { return readFile(out).value_or("").ends_with("a"); }));
        EXPECT_EQ(readFile(out), c.text + "a");
    }
}

// A GTK 4 editor that has just started announced its first focus before it joined the
// accessibility bus: its focused text view is found in its window's tree, and the very
// first dictation lands in it exactly.
TEST_F(DeliveryDesktop, FreshGtk4EditorIsCapturedExactly) {
    DesktopProgram editor({"gnome-text-editor", "--standalone"}, {"GDK_BACKEND=x11", "GSK_RENDERER=cairo"});
    ASSERT_TRUE(editor.waitUntilInFront());
    const auto target = captureExactly(editor.pid());
    ASSERT_TRUE(target && target->focusedElement) << "the editor was captured application-level";
    EXPECT_EQ(target->appPID, editor.pid());
    EXPECT_EQ(Injector::stringAttribute("AXRole", *target->focusedElement), "AXTextArea");
    EXPECT_EQ(target->selectedRange, (TextRange{0, 0}));
    EXPECT_EQ(deliver({kText, target, true, false}, DeliveryActions::live()), DeliveryMode::inserted);
    EXPECT_TRUE(pumpUntil([&] { return Injector::axValue(*target->focusedElement) == kText; }))
        << Injector::axValue(*target->focusedElement).value_or("(none)");
}

// KDE's editor (Qt 5) marks the frames around its view, the document's tab and the status bar's
// buttons as focused beside the view itself. The view is captured, with its caret, and a paste
// into it is watched there until it shows the text.
TEST_F(DeliveryDesktop, KdeEditorIsCapturedAtItsViewAmongEverythingMarkedFocused) {
    const auto target = startKdeEditorAndCaptureItsView();
    ASSERT_TRUE(target) << "the editor's view was never captured";
    EXPECT_EQ(target->selectedRange, (TextRange{0, 0}));
    EXPECT_EQ(deliver({kText, target, true, false}, DeliveryActions::live()), DeliveryMode::pasted);
    EXPECT_TRUE(pumpUntil([&] { return Injector::axValue(*target->focusedElement) == kText; }))
        << Injector::axValue(*target->focusedElement).value_or("(none)");
}

// Alt pressed alone, as the dictation shortcut is, opens KDE's menu bar from the keyboard: one of
// its items says it has the focus until the next key gives the focus back to the view. The view
// stays the target all along, so the check before the write lets the delivery through.
TEST_F(DeliveryDesktop, KdeEditorsViewStaysTheTargetWhileAltHoldsItsMenuBar) {
    const auto view = startKdeEditorAndCaptureItsView();
    ASSERT_TRUE(view) << "the editor's view was never captured";
    XTestDriver keys;
    ASSERT_TRUE(keys.ok());
    ASSERT_TRUE(tapAltUntilAMenuHoldsTheFocus(keys)) << focusedRole().value_or("(none)");
    const auto during = Injector::captureTarget();
    ASSERT_TRUE(during && during->focusedElement);
    EXPECT_EQ(*during->focusedElement, *view->focusedElement);
    keys.tap(kXRightAlt, std::chrono::milliseconds(80));
    ASSERT_TRUE(pumpUntil([] { return focusedRole() == "AXTextArea"; })) << focusedRole().value_or("(none)");
    EXPECT_TRUE(Injector::isTargetUnchanged(*during));
}

// The accessibility port's own focus reads, as the check before a write uses them.

// An application that does not answer (its main thread busy, or its process stopped) has no
// focus to tell, whatever its earlier focus events named: the read says so within about one
// call's time limit, well before the caller would give up on the accessibility thread (3 s).
// Once the application runs again its field is the answer again.
TEST_F(DeliveryDesktop, FocusReadOfASilentApplicationHasNoAnswerUntilItRunsAgain) {
    struct Case {
        const char* name;
        std::function<bool(pid_t)> silence;
        std::function<void(pid_t)> resume;
    };
    const Case cases[] = {
        {"main thread busy", [this](pid_t) { return fields_->stall(8 * AtspiAccessibility::kCallTimeout); },
         [](pid_t) {}},
        {"process stopped", [](pid_t pid) { return ::kill(pid, SIGSTOP) == 0; },
         [](pid_t pid) { ::kill(pid, SIGCONT); }},
    };
    auto& ax = platform::accessibility();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = focusAndCapture("lineEdit", "AXTextField");
        ASSERT_TRUE(target.focusedElement);
        const auto answering = ax.focusedElementOfApplication(fields_->pid());
        ASSERT_EQ(answering.status, AccessibilityStatus::success);
        ASSERT_EQ(answering.element, target.focusedElement);

        ASSERT_TRUE(c.silence(fields_->pid()));
        const auto started = std::chrono::steady_clock::now();
        const auto ofApplication = ax.focusedElementOfApplication(fields_->pid());
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        const auto systemWide = ax.focusedElementSystemWide();
        c.resume(fields_->pid());
        std::printf("[ measured ] %s: the focus read took %lld ms\n", c.name, static_cast<long long>(took.count()));
        EXPECT_EQ(ofApplication.status, AccessibilityStatus::cannotComplete);
        EXPECT_FALSE(ofApplication.element);
        EXPECT_LT(took, 4 * AtspiAccessibility::kCallTimeout);
        EXPECT_EQ(systemWide.status, AccessibilityStatus::cannotComplete);

        ASSERT_TRUE(fields_->value("lineEdit")) << "the application never answered again";
        const auto again = ax.focusedElementOfApplication(fields_->pid());
        EXPECT_EQ(again.status, AccessibilityStatus::success);
        EXPECT_EQ(again.element, target.focusedElement);
    }
}

// A lone Alt opens KDE's menu bar: while one of its items holds the focus, a focus read says so
// and names the view the menu took the focus from, never the item. Escape closes the menu and
// gives the view the focus back, and with it the answer.
TEST_F(DeliveryDesktop, MenuHoldingTheFocusIsToldWithTheViewBehindIt) {
    const auto view = startKdeEditorAndCaptureItsView();
    ASSERT_TRUE(view) << "the editor's view was never captured";
    XTestDriver keys;
    ASSERT_TRUE(keys.ok());
    ASSERT_TRUE(tapAltUntilAMenuHoldsTheFocus(keys)) << focusedRole().value_or("(none)");
    auto& ax = platform::accessibility();
    const auto ofApplication = ax.focusedElementOfApplication(kdeEditor_->pid());
    EXPECT_EQ(ofApplication.status, AccessibilityStatus::menuHasFocus);
    EXPECT_EQ(ofApplication.element, view->focusedElement);
    const auto systemWide = ax.focusedElementSystemWide();
    EXPECT_EQ(systemWide.status, AccessibilityStatus::menuHasFocus);
    EXPECT_EQ(systemWide.element, view->focusedElement);

    keys.tap(kXEsc, std::chrono::milliseconds(80));
    EXPECT_TRUE(pumpUntil([&] {
        const auto read = ax.focusedElementOfApplication(kdeEditor_->pid());
        return read.status == AccessibilityStatus::success && read.element == view->focusedElement;
    })) << "the view never had the focus back";
}

// Under load the editor gives its view the focus back a while after the shortcut's second tap
// closed the menu bar the first one opened: the check waits for the view within its bound, and a
// menu that still holds the focus at the bound leaves the text copied.
TEST_F(DeliveryDesktop, KdeEditorsMenuBarHoldingTheFocusIsWaitedOutWithinTheBound) {
    const auto view = startKdeEditorAndCaptureItsView();
    ASSERT_TRUE(view) << "the editor's view was never captured";
    XTestDriver keys;
    ASSERT_TRUE(keys.ok());
    ASSERT_TRUE(tapAltUntilAMenuHoldsTheFocus(keys)) << focusedRole().value_or("(none)");
    ASSERT_EQ(platform::accessibility().focusedElementOfApplication(view->appPID).status,
              AccessibilityStatus::menuHasFocus);
    EXPECT_FALSE(Injector::isTargetUnchanged(*view)) << "the menu held the focus to the bound";
    // The tap that closes the menu comes half a second into the check, as a late one does.
    std::thread closer([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        XTestDriver late;
        late.tap(kXRightAlt, std::chrono::milliseconds(80));
    });
    const bool unchanged = Injector::isTargetUnchanged(*view);
    closer.join();
    EXPECT_TRUE(unchanged);
}

// A menu that announced the focus and then closed with no focus event after it (KDE's editor does
// so now and then on a busy desktop: the second Alt tap closes its menu bar and nothing names the
// view again) no longer holds the focus once its own states say so: the field it took the focus
// from is the answer at once, from the application's and from the desktop's read.
TEST_F(DeliveryDesktop, MenuClosedWithoutAFocusEventGivesTheFieldBackAtOnce) {
    const auto target = focusAndCapture("lineEdit", "AXTextField");
    ASSERT_TRUE(target.focusedElement);
    auto& ax = platform::accessibility();
    ASSERT_TRUE(fields_->announceMenu());
    ASSERT_NO_FATAL_FAILURE(waitForAnnouncement(target));

    const auto ofApplication = ax.focusedElementOfApplication(fields_->pid());
    EXPECT_EQ(ofApplication.status, AccessibilityStatus::success);
    EXPECT_EQ(ofApplication.element, target.focusedElement);
    const auto systemWide = ax.focusedElementSystemWide();
    EXPECT_EQ(systemWide.status, AccessibilityStatus::success);
    EXPECT_EQ(systemWide.element, target.focusedElement);
}

// The check before the write does not wait out its bound for a menu that closed without a focus
// event: the captured field is unchanged, and the delivery goes ahead into it.
TEST_F(DeliveryDesktop, DeliveryIsNotHeldByAMenuClosedWithoutAFocusEvent) {
    const auto target = focusAndCapture("lineEdit", "AXTextField");
    ASSERT_TRUE(target.focusedElement);
    ASSERT_TRUE(fields_->announceMenu());
    ASSERT_NO_FATAL_FAILURE(waitForAnnouncement(target));

    const auto started = std::chrono::steady_clock::now();
    const bool unchanged = Injector::isTargetUnchanged(target);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::printf("[ measured ] the check answered after %lld ms (bound %lld ms)\n", static_cast<long long>(took.count()),
                static_cast<long long>(Injector::kTargetAnswerBound.count()));
    EXPECT_TRUE(unchanged) << "the closed menu held the delivery to its bound";
    EXPECT_EQ(deliver({kText, target, true, false}, DeliveryActions::live()), DeliveryMode::inserted);
    EXPECT_TRUE(pumpUntil([&] { return fields_->value("lineEdit") == kText; }))
        << fields_->value("lineEdit").value_or("(none)");
}

// libatspi hands the connection of every application it talks to (the GTK editor's own, here) to
// GLib's default context. Only the accessibility thread may run that context: the main loop
// running it too would run libatspi's handlers beside that thread, over the same caches.
TEST_F(DeliveryDesktop, OnlyTheAccessibilityThreadRunsGLibsDefaultContext) {
    DesktopProgram editor({"mousepad"}, {"GDK_BACKEND=x11"});
    ASSERT_TRUE(editor.waitUntilInFront());
    const auto target = captureExactly(editor.pid());
    ASSERT_TRUE(target && target->focusedElement) << "the editor was captured application-level";
    EXPECT_TRUE(Injector::selectedRange(*target->focusedElement).has_value());

    EXPECT_FALSE(QAbstractEventDispatcher::instance()->inherits("QEventDispatcherGlib"));
    GMainContext* context = g_main_context_default();
    const bool mainThreadCouldRunIt = g_main_context_acquire(context);
    if (mainThreadCouldRunIt) g_main_context_release(context);
    EXPECT_FALSE(mainThreadCouldRunIt);
}

// A data folder of the test's own for the stores that learning writes to, with a fixed data
// key. Removed afterwards, with every store made over it; the desktop's ports come back.
class PrivateDataFolder {
public:
    PrivateDataFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quillon-edit-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        root_ = tmpl;
        ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        resetDataDirectoryForTesting();
        DataCrypto::setDataKeyForTesting(std::string(32, '\x5a'));
        auto preferences = std::make_shared<platform::sim::SimPreferences>();
        preferences->setBoolean(std::string(DictionaryStore::kPresetReductionDefaultsKey), true);
        platform::setPreferences(preferences);
        platform::setBundleInfo(std::make_shared<platform::sim::SimBundleInfo>());
    }
    ~PrivateDataFolder() {
        resetAllSharedInstances();
        DataCrypto::resetDataKeyForTesting();
        resetDataDirectoryForTesting();
        desktop->installPorts();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    PrivateDataFolder(const PrivateDataFolder&) = delete;
    PrivateDataFolder& operator=(const PrivateDataFolder&) = delete;

private:
    std::string root_;
};

// The whole road of learning from an edit: a dictated text is delivered into the Qt field,
// the user corrects a name in it through the accessibility interface, and once the field has
// been stable for a while the correction is in the dictionary.
TEST_F(DeliveryDesktop, TextDeliveredThenEditedIsLearned) {
    PrivateDataFolder data;
    Config cfg = ConfigStore::shared().cfg();
    cfg.externalEditLearningEnabled = true;  // off in the built-in configuration
    ConfigStore::shared().setCfg(std::move(cfg));
    const auto target = focusAndCapture("lineEdit", "AXTextField");
    const std::string delivered = "请联系张伟";
    ASSERT_EQ(deliver({delivered, target, true, false}, DeliveryActions::live()), DeliveryMode::inserted);
    ASSERT_TRUE(pumpUntil([&] { return fields_->value("lineEdit") == delivered; }));

    int rebuilds = 0;
    ExternalEditObserver observer([&] { ++rebuilds; });
    observer.beginEditLearningIfAllowed(delivered, target, false, 0);
    ASSERT_TRUE(pumpUntil([&] { return observer.editSession().has_value(); }));
    EXPECT_EQ(observer.editSession()->postInsertValue, delivered);

    // The user selects "伟" and types over it; the text reaches the field through AT-SPI.
    ASSERT_TRUE(fields_->select("lineEdit", 4, 1));
    ASSERT_TRUE(pumpUntil([&] {
        return platform::accessibility().selectedRange(*target.focusedElement) ==
               std::optional<TextRange>(TextRange{4, 1});
    }));
    ASSERT_TRUE(platform::accessibility().replaceText(*target.focusedElement, TextRange{4, 1}, "威"));
    ASSERT_TRUE(pumpUntil([&] { return fields_->value("lineEdit") == "请联系张威"; }));

    ASSERT_TRUE(pumpUntil([&] { return !observer.editSession(); }));
    const auto words = DictionaryStore::shared().words.get();
    EXPECT_TRUE(std::any_of(words.begin(), words.end(), [](const Hotword& w) { return w.term == "张威"; }));
    EXPECT_EQ(rebuilds, 1);
}

// The user's last selection: another program (xclip, in the foreground) owns the primary
// selection with `text` until this goes.
class UserSelection {
public:
    explicit UserSelection(const std::string& text)
        : folder_("/tmp/quillon-selection-XXXXXX"),
          xclip_({"/usr/bin/xclip", "-quiet", "-selection", "primary", "-i", written(folder_, text)}) {}
    // The primary selection as this process reads it now.
    static std::string text() { return QGuiApplication::clipboard()->text(QClipboard::Selection).toStdString(); }

private:
    static std::string written(const TempFolder& folder, const std::string& text) {
        const std::string path = folder.path() + "/selection";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    TempFolder folder_;
    ChildProcess xclip_;
};

// A text of more distinct characters than one mapping of the spare keycodes holds is never
// typed into a terminal: xfce4-terminal gets it with its own paste key, exactly, and the user's
// clipboard comes back once its screen shows the text. rxvt-unicode gets it with its Ctrl+Alt+V,
// unwatched (it is not on the accessibility bus), and the text stays on the clipboard. xterm and
// Eterm (whose window names no process) bind no key to the clipboard: they get nothing, and the
// text waits on the clipboard and on the primary selection. Whatever the user had copied and
// selected before, the key the notice names pastes exactly the dictation.
TEST_F(DeliveryDesktop, ATextTooLongToTypeIntoATerminalIsPastedWithItsKeyOrOnlyCopied) {
    const std::string text = "这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学对可她里后";
    {
        SCOPED_TRACE("xfce4-terminal");
        ASSERT_TRUE(userCopied());
        CatTerminal terminal("quillon-vte-out", CatTerminal::Kind::vte);
        ASSERT_TRUE(terminal.waitUntilReading());
        const auto target = terminalTarget(terminal.pid());
        ASSERT_TRUE(target);
        EXPECT_EQ(deliver({text, target, true, false}, DeliveryActions::live()), DeliveryMode::pasted);
        EXPECT_TRUE(pumpUntil([&] { return readFile(terminal.out()) == text; }))
            << readFile(terminal.out()).value_or("(no file)");
        EXPECT_TRUE(userClipboardComesBack()) << "the user's clipboard never came back";
    }
    struct Case {
        const char* name;
        CatTerminal::Kind kind;
        DeliveryMode mode;
        const char* key;  // as the notice names it
        std::vector<std::uint8_t> keycodes;
        // Eterm asks for the selection as STRING, which Qt gives in Latin-1, where Chinese has no
        // characters: its key pastes question marks, so it is not pressed here.
        bool keyPastesText;
    };
    const Case cases[] = {
        {"xterm", CatTerminal::Kind::xterm, DeliveryMode::copied, "Shift+Insert", {kXLeftShift, kXInsert}, true},
        {"Eterm", CatTerminal::Kind::eterm, DeliveryMode::copied, "Shift+Insert", {kXLeftShift, kXInsert}, false},
        {"urxvt",
         CatTerminal::Kind::urxvt,
         DeliveryMode::pastedUnwatched,
         "Ctrl+Alt+V",
         {kXLeftCtrl, kXLeftAlt, kXV},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string selected = "rm -rf ~/old-drafts";
        UserSelection selection(selected);
        ASSERT_TRUE(fields_->copy("原剪贴板", kBinaryType, kBinary));
        ASSERT_TRUE(pumpUntil(
            [&] { return platform::pasteboard().string() == "原剪贴板" && UserSelection::text() == selected; }));
        CatTerminal terminal(std::string("quillon-") + c.name + "-long-out", c.kind);
        ASSERT_TRUE(terminal.waitUntilReading());
        const auto target = Injector::captureTarget();
        ASSERT_TRUE(target && target->appPID == terminal.pid());
        ASSERT_TRUE(pumpUntil([&] { return terminal.hasKeyboardFocus(); }));
        CopyReason why = CopyReason::notWritten;
        const DeliveryMode mode = deliver({text, target, true, false}, DeliveryActions::live(), &why);
        EXPECT_EQ(mode, c.mode);
        // What the delivery itself put on the line, the pasted text or nothing.
        const std::string delivered = mode == DeliveryMode::pastedUnwatched ? text : "";
        EXPECT_TRUE(pumpUntil([&] { return readFile(terminal.out()) == delivered; }))
            << readFile(terminal.out()).value_or("(no file)");
        const auto notice = deliveryNotice(mode, why, pasteKeyInFront());
        ASSERT_TRUE(notice);
        EXPECT_NE(notice->first.find(c.key), std::string::npos) << notice->first;
        if (mode == DeliveryMode::copied) {
            EXPECT_TRUE(pumpUntil([&] { return UserSelection::text() == text; })) << UserSelection::text();
        }
        if (!c.keyPastesText) continue;
        // The user follows the notice: the key pastes the dictation, not what was selected.
        XTestDriver keys;
        for (const auto code : c.keycodes) keys.key(code, true);
        for (auto code = c.keycodes.rbegin(); code != c.keycodes.rend(); ++code) keys.key(*code, false);
        EXPECT_TRUE(pumpUntil([&] { return readFile(terminal.out()) == delivered + text; }))
            << readFile(terminal.out()).value_or("(no file)");
        EXPECT_EQ(platform::pasteboard().string(), text);
    }
}

// Two dictations in a row into xterm while it reads none of their keys: the first is typed; the
// second, which could be typed only on the keycodes the first is still to be read with, is only
// copied, and the notice says what happened to it.
TEST_F(DeliveryDesktop, ADictationThatWouldRemapTheLastOnesKeysIsOnlyCopiedIntoAStoppedXterm) {
    const std::string first = "别处总才场师书比住员", second = "九笑性通目华报立马命张活难神数";
    ASSERT_TRUE(desktop->poster);
    desktop->poster->clearTypedKeys();
    CatTerminal xterm("quillon-xterm-two-out");
    ASSERT_TRUE(xterm.waitUntilReading());
    const auto target = Injector::captureTarget();
    ASSERT_TRUE(target && target->appPID == xterm.pid());
    ASSERT_TRUE(pumpUntil([&] { return keyboardFocusPid() == xterm.pid(); }));

    ::kill(xterm.pid(), SIGSTOP);
    const auto firstMode = deliver({first, target, true, false}, DeliveryActions::live());
    CopyReason why = CopyReason::notWritten;
    const auto secondMode = deliver({second, target, true, false}, DeliveryActions::live(), &why);
    ::kill(xterm.pid(), SIGCONT);
    EXPECT_EQ(firstMode, DeliveryMode::inserted);
    XTestDriver keys;
    keys.tap(kXA, std::chrono::milliseconds(20));
    EXPECT_TRUE(pumpUntil([&] { return readFile(xterm.out()).value_or("").ends_with("a"); }));
    EXPECT_EQ(readFile(xterm.out()), first + "a");
    ASSERT_EQ(secondMode, DeliveryMode::copied);
    EXPECT_TRUE(pumpUntil([&] { return platform::pasteboard().string() == second; }));
    const auto notice = deliveryNotice(secondMode, why, Injector::pasteKeyOf(*target));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->first, "未能自动写入，文本已复制，请按 Shift+Insert 粘贴。");
}

// Dictations in a row into rxvt-unicode while it reads nothing, then once it reads again: each
// dictation lands whole and in the order dictated, or it is held and the notice says so. A short
// third text that needs the first's keycodes, which the terminal has not shown it read, is held:
// a paste could land ahead of the two typed before it. A dictation after a paste the terminal has
// not fetched, typed or pasted, does not replace the pasted text nor go in ahead of it.
TEST_F(DeliveryDesktop, DictationsIntoAStoppedTerminalLandInOrderOrAreHeld) {
    // More distinct characters than the spare keycodes hold: pasted with Ctrl+Alt+V.
    const std::string longText = "这中大来上国个到说们为子和你地出道也时年得就那要下以生会自";
    const std::string longOther = "发成事只作当想看文无开手十用主行方又如前所本见经头面多天而";
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::vector<DeliveryMode> modes;
        std::string lands;  // what the terminal reads once it runs again
    };
    const Case cases[] = {
        {"three short, the third on the first's keycodes",
         {"别处总才场师书比住员", "九笑性通目华报立马", "命张活难神"},
         {DeliveryMode::inserted, DeliveryMode::inserted, DeliveryMode::heldBehindTyping},
         "别处总才场师书比住员九笑性通目华报立马"},
        {"a paste, then a short text",
         {longText, "明天开会"},
         {DeliveryMode::pastedUnwatched, DeliveryMode::heldBehindPaste},
         longText},
        {"two pastes", {longText, longOther}, {DeliveryMode::pastedUnwatched, DeliveryMode::heldBehindPaste}, longText},
    };
    ASSERT_TRUE(desktop->poster);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop->poster->clearTypedKeys();
        CatTerminal terminal("quillon-urxvt-in-a-row-out", CatTerminal::Kind::urxvt);
        ASSERT_TRUE(terminal.waitUntilReading());
        const auto target = Injector::captureTarget();
        ASSERT_TRUE(target && target->appPID == terminal.pid());
        ASSERT_TRUE(pumpUntil([&] { return keyboardFocusPid() == terminal.pid(); }));

        ::kill(terminal.pid(), SIGSTOP);
        for (std::size_t i = 0; i < c.texts.size(); ++i)
            EXPECT_EQ(deliver({c.texts[i], target, true, false}, DeliveryActions::live()), c.modes[i]) << i;
        // The clipboard still holds what the terminal's paste key is yet to fetch.
        if (c.modes.back() == DeliveryMode::heldBehindPaste) {
            EXPECT_EQ(platform::pasteboard().string(), longText);
        }
        ::kill(terminal.pid(), SIGCONT);

        // A paste lands once the terminal has fetched the clipboard, after keys that come later:
        // the key of the keyboard's own goes once everything else has landed.
        EXPECT_TRUE(pumpUntil([&] { return readFile(terminal.out()) == c.lands; }))
            << readFile(terminal.out()).value_or("(no file)");
        XTestDriver keys;
        keys.tap(kXA, std::chrono::milliseconds(20));
        EXPECT_TRUE(pumpUntil([&] { return readFile(terminal.out()).value_or("").ends_with("a"); }));
        EXPECT_EQ(readFile(terminal.out()), c.lands + "a");
    }
}

// Konsole stops as the keys of a typed dictation go out, before it reads them; the next
// dictation, too long to type, is captured and delivered while it is stopped. Konsole fetches a
// paste ahead of keys it had not read (3 of 3 when pasted): the second is held until Konsole has
// shown it read the first, never ahead of it. Return then runs the shell's line: "touch" and a
// name made of what landed after it, in the order it landed.
TEST_F(DeliveryDesktop, APasteNeverOvertakesADictationTypedIntoAStoppedKonsole) {
    // More distinct characters than the spare keycodes hold: pasted with Ctrl+Shift+V.
    const std::string longText = "这中大来上国个到说们为子和你地出道也时年得就那要下以生会自";
    DashTerminal konsole;
    ASSERT_TRUE(konsole.waitUntilReading()) << "Konsole never came up with dash reading";
    ASSERT_TRUE(desktop->poster);
    const HangDeadline deadline;
    XTestDriver keys;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const std::string name = "k" + std::to_string(round);
        // Captured once the screen has stood still: the prompt after the last round moves the caret.
        std::optional<Injector::TargetSnapshot> target;
        ASSERT_TRUE(pumpUntil(
            [&] {
                target = Injector::captureTarget();
                pumpUntil([] { return false; }, std::chrono::milliseconds(300));
                return target && target->appPID == konsole.pid() && Injector::isTargetUnchanged(*target);
            },
            deadline.left()));
        // Konsole stops just before the keys, as a terminal that freezes does, and reads none of
        // them. (Stopped a moment after them, it may have answered the ping after reading only
        // some: Qt answers it ahead of the keys still on their way to the shell.)
        DeliveryActions actions = DeliveryActions::live();
        actions.typeUnicode = [&](const std::string& text, const Injector::TargetSnapshot& to, Injector::TargetWait*) {
            ::kill(konsole.pid(), SIGSTOP);
            const std::vector<platform::UnicodeKeyEvent> events{{platform::UnicodeKeyEvent::Type::keyDown, text, 0},
                                                                {platform::UnicodeKeyEvent::Type::keyUp, text, 0}};
            return platform::keyPoster().postUnicodeEvents(events, to.appPID) == platform::KeyPoster::Outcome::posted
                       ? R::submitted
                       : R::notAttempted;
        };
        ASSERT_EQ(deliver({"touch " + name, target, true, false}, actions), DeliveryMode::inserted);
        // The next dictation's session starts while Konsole reads nothing.
        const auto stoppedTarget = Injector::captureTarget();
        ASSERT_TRUE(stoppedTarget && stoppedTarget->appPID == konsole.pid());
        const DeliveryMode second = deliver({longText, stoppedTarget, true, false}, DeliveryActions::live());
        ::kill(konsole.pid(), SIGCONT);
        std::printf("[ measured ] stopped Konsole, typed then a paste: %s\n", deliveryModeName(second));

        // The paste lands once Konsole has fetched the clipboard: Return goes once the screen
        // has had time to show it.
        pumpUntil([] { return false; }, std::chrono::milliseconds(1500));
        keys.tap(kXReturn, std::chrono::milliseconds(20));
        const std::string inOrder = konsole.folder() + "/" + name + longText, held = konsole.folder() + "/" + name;
        EXPECT_TRUE(pumpUntil([&] { return std::filesystem::exists(inOrder) || std::filesystem::exists(held); },
                              deadline.left()))
            << deliveryModeName(second) << ": the paste went in ahead of the typed text";
        // Konsole has not answered while stopped: the paste keys would have been the first.
        EXPECT_EQ(second, DeliveryMode::heldBehindTyping);
        EXPECT_TRUE(std::filesystem::exists(second == DeliveryMode::heldBehindTyping ? held : inOrder));
    }
}

// The process whose parent is `parent`; 0 when it has none or it cannot be read.
pid_t childOf(pid_t parent) {
    const auto children = readFile("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    return children ? static_cast<pid_t>(std::atoi(children->c_str())) : 0;
}

// A terminal in a pid namespace of its own, as a sandboxed program runs, claims pid 1 for its
// window; a second one, another program, claims the same. Each fetches what it pastes, and the X
// server tells its process and its requests apart from the other's: dictations in a row, each
// too long to type, all land, none held behind a paste already read.
TEST_F(DeliveryDesktop, DictationsInARowLandInTerminalsOfOtherPidNamespaces) {
    // More distinct characters than the spare keycodes hold: pasted with Ctrl+Alt+V.
    const std::string texts[] = {"这中大来上国个到说们为子和你地出道也时年得就那要下以生会自",
                                 "发成事只作当想看文无开手十用主行方又如前所本见经头面多天而",
                                 "别处总才场师书比住员九笑性通目华报立马命张活难神数"};
    ASSERT_TRUE(desktop->poster);
    desktop->poster->clearTypedKeys();
    // Dictates `text` into the terminal in front; it lands after what `before` holds.
    const auto dictate = [&](const CatTerminal& terminal, const std::string& text, const std::string& before) {
        const auto target = Injector::captureTarget();
        ASSERT_TRUE(target);
        EXPECT_EQ(target->appPID, childOf(terminal.pid())) << "the window's claim taken for its process";
        EXPECT_EQ(deliver({text, target, true, false}, DeliveryActions::live()), DeliveryMode::pastedUnwatched);
        EXPECT_TRUE(pumpUntil([&] { return readFile(terminal.out()) == before + text; }))
            << readFile(terminal.out()).value_or("(no file)");
    };
    CatTerminal first("quillon-urxvt-namespace-out", CatTerminal::Kind::urxvt, CatTerminal::Space::pidNamespace);
    ASSERT_TRUE(first.waitUntilReading());
    ASSERT_TRUE(pumpUntil([&] { return first.hasKeyboardFocus(); }));
    dictate(first, texts[0], "");
    dictate(first, texts[1], texts[0]);

    CatTerminal second("quillon-urxvt-other-namespace-out", CatTerminal::Kind::urxvt, CatTerminal::Space::pidNamespace);
    ASSERT_TRUE(second.waitUntilReading());
    ASSERT_TRUE(pumpUntil([&] { return second.hasKeyboardFocus(); }));
    dictate(second, texts[2], "");
    EXPECT_EQ(readFile(first.out()), texts[0] + texts[1]);
}

// A text from the backend holding a line end or another control character never reaches a shell
// in Konsole, by typing (a short text) or by paste (more distinct characters than one mapping of
// the spare keycodes holds): the command in it never runs, the text waits on the clipboard, and
// the notice says why. After each, a clean command typed and run by the user's own Return shows
// that the shell was reading all along and that nothing of the refused text is on its line.
TEST_F(DeliveryDesktop, NoControlCharacterReachesAShellInKonsole) {
    DashTerminal konsole;
    ASSERT_TRUE(konsole.waitUntilReading()) << "Konsole never came up with dash reading";
    const std::string shortTail = "好";
    const std::string longTail = "这中大来上国个到说们为子和你地出道也时年得就那要下以";
    struct Case {
        const char* name;
        std::string before, after;  // around "touch <file>"
        CopyReason why;
    };
    const Case cases[] = {
        {"lone CR", "", "\r", CopyReason::multiLine},
        {"CRLF", "", "\r\n", CopyReason::multiLine},
        {"end of a bracketed paste, then CR", "\x1b[201~", "\r", CopyReason::controlCharacter},
        {"Ctrl+C", "\x03", "\r", CopyReason::controlCharacter},
        {"Ctrl+D", "", "\x04", CopyReason::controlCharacter},
        {"NEL", "", "\u0085", CopyReason::multiLine},
        {"line separator", "", "\u2028", CopyReason::multiLine},
    };
    const HangDeadline deadline;  // for the shell's runs of the clean commands, one after another
    // Konsole shows its caret on the accessibility bus, and a delivery finds its target changed
    // once the caret moved since the capture: the prompt after a clean command moves it. A target
    // is captured once the screen has stood still, as at the quiet prompt a user dictates at.
    const auto quietTarget = [&] {
        std::optional<Injector::TargetSnapshot> target;
        pumpUntil(
            [&] {
                target = Injector::captureTarget();
                pumpUntil([] { return false; }, std::chrono::milliseconds(300));
                return target && target->appPID == konsole.pid() && Injector::isTargetUnchanged(*target);
            },
            deadline.left());
        return target;
    };
    XTestDriver keys;
    int made = 0;
    for (const auto& c : cases) {
        for (const std::string& tail : {longTail, shortTail}) {
            SCOPED_TRACE(std::string(c.name) + (tail == longTail ? ", long" : ", short"));
            // A short name in the shell's folder: the short text must stay short enough to type.
            const std::string name = "r" + std::to_string(++made);
            const std::string text = c.before + "touch " + name + c.after + tail;
            const std::string file = konsole.folder() + "/" + name;
            const auto target = quietTarget();
            ASSERT_TRUE(target && target->appPID == konsole.pid());
            CopyReason why = CopyReason::notWritten;
            EXPECT_EQ(deliver({text, target, true, false}, DeliveryActions::live(), &why), DeliveryMode::copied);
            EXPECT_EQ(why, c.why);
            const auto notice = deliveryNotice(DeliveryMode::copied, why, pasteKeyInFront());
            ASSERT_TRUE(notice);
            EXPECT_EQ(notice->first,
                      std::string(c.why == CopyReason::multiLine ? UserMessages::kMultiLineForTerminal
                                                                 : UserMessages::kControlCharacterForTerminal) +
                          "请按 Ctrl+Shift+V 粘贴。");
            EXPECT_TRUE(pumpUntil([&] { return platform::pasteboard().string() == text; }, deadline.left()));
            // Nothing is sent, so nothing can arrive late; the shell still gets a moment, as long
            // as a shell that was sent the line takes to run it here (well under 100 ms), many
            // times over, before the file is looked for. The clean command below settles it:
            // the shell runs its lines in order.
            pumpUntil([] { return false; }, std::chrono::milliseconds(1500));
            EXPECT_FALSE(std::filesystem::exists(file)) << "the refused text's command ran";

            const std::string clean = "c" + std::to_string(made);
            const auto again = quietTarget();
            ASSERT_TRUE(again && again->appPID == konsole.pid());
            ASSERT_EQ(deliver({"touch " + clean, again, true, false}, DeliveryActions::live()), DeliveryMode::inserted);
            keys.tap(kXReturn, std::chrono::milliseconds(20));
            ASSERT_TRUE(
                pumpUntil([&] { return std::filesystem::exists(konsole.folder() + "/" + clean); }, deadline.left()))
                << "the clean command never ran: the shell stopped reading, or its line held more";
        }
    }
}

// Processes that keep every core busy while they live, as a build beside the dictation does; at a
// lower priority, as a build's usually is, so that the desktop still answers within its limits.
class BusyProcesses {
public:
    BusyProcesses() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i)
            spinners_.push_back(std::make_unique<DesktopProgram>(
                std::vector<std::string>{"nice", "-n", "10", "/bin/sh", "-c", "while :; do :; done"}));
    }

private:
    std::vector<std::unique_ptr<DesktopProgram>> spinners_;
};

// GNOME Terminal asks a new clipboard owner for its types and drops a paste key that comes before
// the answer. Dictations too long to type reach it each exactly once, on an idle desktop and beside
// busy processes, and the user's clipboard comes back after each.
TEST_F(DeliveryDesktop, GnomeTerminalGetsEveryLongDictationPastedOnce) {
    // More distinct characters each than one mapping of the spare keycodes holds: never typed.
    const std::vector<std::string> texts = {"明天上午九点半在三楼会议室开会讨论下季度预算",
                                            "please review 季度报告 before Friday, thanks!",
                                            "这中大来上国个到说们为子和你地出道也时年得就"};
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "beside busy processes" : "idle");
        std::optional<BusyProcesses> load;
        if (busy) load.emplace();
        CatTerminal terminal("quillon-gnome-out", CatTerminal::Kind::gnome);
        ASSERT_TRUE(terminal.waitUntilReading());
        std::string landed;
        for (const auto& text : texts) {
            SCOPED_TRACE(text);
            ASSERT_TRUE(userCopied());
            ASSERT_TRUE(terminal.waitUntilReading());
            const auto target = terminalTarget(terminal.pid());
            ASSERT_TRUE(target);
            EXPECT_EQ(deliverToTheEnd({text, target, true, false}), DeliveryMode::pasted);
            landed += text;
            EXPECT_TRUE(pumpUntil([&] { return readFile(terminal.out()) == landed; }))
                << readFile(terminal.out()).value_or("(no file)");
            EXPECT_TRUE(userClipboardComesBack()) << "the user's clipboard never came back";
        }
    }
}

// While the paste keys wait for a target's question, the event loop runs the program's own tasks
// at their times: a notice whose time runs out meanwhile goes then, and never hides the notice
// shown once the wait is over.
TEST_F(DeliveryDesktop, ANoticeDueWhileTheKeysWaitLeavesTheNextNoticeItsTime) {
    ASSERT_TRUE(platform::pasteboard().writeConcealedText("等目标来问"));
    feedback::Toast toast;
    toast.show("上一条提示", UserMessages::kGotIt, nullptr, 0.2);
    // No client has made a window of this id: nobody asks, and the wait runs to its limit.
    constexpr std::uint64_t kNobodys = 0x7ffffffe;
    std::optional<bool> asked;
    const auto wait = platform::pasteboard().whenAskedByClientOf(kNobodys, Millis{600}, [&](bool a) {
        asked = a;
        toast.show("这一条提示", UserMessages::kGotIt, nullptr, 5);
    });
    ASSERT_TRUE(pumpUntil([&] { return asked.has_value(); }));
    EXPECT_FALSE(*asked);
    (void)pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(toast.isShowing()) << "the earlier notice's timer hid the next notice";
}

// Runs a desktop tool to its end; its output lines.
std::vector<std::string> runTool(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& environment = {}) {
    ChildProcess tool(argv, environment);
    std::vector<std::string> lines;
    while (auto line = tool.readLine(kHangLimit)) lines.push_back(*line);
    (void)tool.wait(kHangLimit);
    return lines;
}

// Every GNOME Terminal window belongs to one process. Another window of the terminal raised
// while the paste keys wait for its question to the new clipboard owner gets no keys, nor does
// the target window behind it; the text is only copied.
TEST_F(DeliveryDesktop, AnotherGnomeTerminalWindowRaisedDuringTheWaitGetsNoKeys) {
    const std::string text = "明天上午九点半在三楼会议室开会讨论下季度预算";
    ASSERT_TRUE(userCopied());
    CatTerminal terminal("quillon-gnome-first", CatTerminal::Kind::gnome);
    ASSERT_TRUE(terminal.waitUntilReading());
    const auto firstWindow = runTool({"/usr/bin/xdotool", "getactivewindow"});
    ASSERT_EQ(firstWindow.size(), 1u);
    // A second window of the same server, as CatTerminal names it, reading into a file of its own.
    const std::string second = terminal.out() + "-second";
    std::filesystem::remove(second + ".ready");
    (void)runTool({"/usr/bin/gnome-terminal", "--app-id", "org.quillon.CatTerminal" + std::to_string(::getpid()), "--",
                   "/bin/sh", "-c", "stty raw && : >\"$0.ready\" && exec cat >\"$0\"", second},
                  {"LC_ALL=C.UTF-8"});
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(second + ".ready"); })) << "no second window";
    std::vector<std::string> secondWindow;
    ASSERT_TRUE(pumpUntil([&] {
        secondWindow.clear();
        for (const auto& window :
             runTool({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(terminal.pid())}))
            if (window != firstWindow[0]) secondWindow.push_back(window);
        return secondWindow.size() == 1;
    })) << "the second window is not the terminal's";
    (void)runTool({"/usr/bin/xdotool", "windowactivate", "--sync", firstWindow[0]});
    const auto target = terminalTarget(terminal.pid());
    ASSERT_TRUE(target);
    ASSERT_EQ(target->window, std::stoull(firstWindow[0]));

    std::optional<DeliveryMode> told;
    const auto pending = quillon::deliver({text, target, true, false}, DeliveryActions::live(),
                                          [&](DeliveryMode mode, CopyReason) { told = mode; });
    ASSERT_TRUE(pending.waiting()) << "the keys did not wait for the terminal";
    // Raised before this process reads the terminal's question: the wait is still on.
    (void)runTool({"/usr/bin/xdotool", "windowactivate", "--sync", secondWindow[0]});
    ASSERT_TRUE(pumpUntil([&] { return told.has_value(); }));
    EXPECT_EQ(told, DeliveryMode::copied);
    (void)pumpUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(readFile(terminal.out()), "") << "the target window behind got the keys";
    EXPECT_EQ(readFile(second), "") << "the window raised got the keys";
    EXPECT_EQ(platform::pasteboard().string(), text);
    std::filesystem::remove(second);
    std::filesystem::remove(second + ".ready");
}

// A terminal stopped right after the paste keys, for 15 s, far longer than the watch: the user is
// told at the watch's end where the text is; meanwhile the watch keeps nothing of the program
// waiting on the terminal: no operation of the accessibility port is waited for, each look at the
// field being answered later through the main queue (how long the main queue's tasks wait meanwhile
// is bench/PasteWatchBench's, not a test's: a busy machine makes any time limit fail); and once the
// terminal runs again the text lands, and only then does the user's clipboard, text and binary
// type, come back. The terminal never gets the user's old clipboard for the dictation.
// A busy desktop may give the front to another window while the terminal is stopped, and the watch
// then rightly ends (front_changed), leaving the text on the clipboard: that run proves nothing of
// the rest, and the scenario runs again with a new terminal, a few times at most.
TEST_F(DeliveryDesktop, AStoppedTerminalGetsThePasteAndHoldsNothingOfTheProgram) {
    const std::string text = "这中大来上国个到说们为子和你地出道也时年得就那要下以生会";
    constexpr int kRuns = 3;
    for (int run = 1;; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_TRUE(userCopied());
        CatTerminal terminal("quillon-stopped-out", CatTerminal::Kind::vte);
        ASSERT_TRUE(terminal.waitUntilReading());
        const auto target = terminalTarget(terminal.pid());
        ASSERT_TRUE(target);
        std::vector<Injector::UnseenPaste> told;
        const DeliveryRequest request{text, target, true, false,
                                      [&](const Injector::UnseenPaste& unseen) { told.push_back(unseen); }};
        EXPECT_EQ(deliver(request, DeliveryActions::live()), DeliveryMode::pasted);
        ASSERT_EQ(::kill(terminal.pid(), SIGSTOP), 0);
        const auto waitsBefore = desktop->ax->callerWaits();
        // Another window in front meanwhile: what it was, for the log.
        std::optional<std::string> tookTheFront;
        (void)pumpUntil(
            [&] {
                const auto front = platform::workspace().frontmostApplication();
                if (!tookTheFront && (!front || front->pid != terminal.pid()))
                    tookTheFront = front ? front->name + " (" + std::to_string(front->pid) + ")" : "no window";
                return false;
            },
            std::chrono::seconds(15));
        // A look that waited on the terminal held the main thread for a call's time limit, 500 ms.
        EXPECT_EQ(desktop->ax->callerWaits(), waitsBefore) << "the program waited on the stopped terminal";
        EXPECT_EQ(platform::pasteboard().string(), text) << "given back before the text landed";
        ASSERT_EQ(::kill(terminal.pid(), SIGCONT), 0);
        if (tookTheFront) {
            ASSERT_LT(run, kRuns) << tookTheFront.value() << " took the front from the stopped terminal in every run";
            std::printf("%s took the front from the stopped terminal; running again\n", tookTheFront->c_str());
            continue;
        }
        ASSERT_EQ(told.size(), 1u) << "the user was not told at the watch's end";
        EXPECT_EQ(told[0].reason, "time_spent");
        EXPECT_TRUE(told[0].textOnClipboard);
        EXPECT_TRUE(pumpUntil([&] { return readFile(terminal.out()) == text; }))
            << readFile(terminal.out()).value_or("(no file)");
        EXPECT_TRUE(userClipboardComesBack()) << "the user's clipboard never came back";
        return;
    }
}

// The X keycodes of the key presses the server handles, from every device, our own XTest
// presses included; read back after a round trip.
class KeyPressRecorder {
public:
    KeyPressRecorder() : display_(platform::linux_impl::openXInput2Display()) {
        if (!display_) return;
        struct {
            xcb_input_event_mask_t header;
            std::uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS};
        xcb_connection_t* c = display_->connection.get();
        selected_ = !UniqueCPtr<xcb_generic_error_t, std::free>(
            xcb_request_check(c, xcb_input_xi_select_events_checked(c, display_->root, 1, &mask.header)));
    }
    bool ok() const { return selected_; }
    // The keycodes pressed since the last call, in order.
    std::vector<std::uint8_t> pressed() {
        xcb_connection_t* c = display_->connection.get();
        // Events the server sent before this reply have arrived with it.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        std::vector<std::uint8_t> keys;
        while (UniqueCPtr<xcb_generic_event_t, std::free> event{xcb_poll_for_event(c)}) {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
            if ((event->response_type & 0x7f) == XCB_GE_GENERIC && generic->extension == display_->xinputOpcode &&
                generic->event_type == XCB_INPUT_RAW_KEY_PRESS)
                keys.push_back(static_cast<std::uint8_t>(
                    reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event.get())->detail));
        }
        return keys;
    }

private:
    std::optional<platform::linux_impl::XInput2Display> display_;
    bool selected_ = false;
};

// Typing leaves its characters on spare keycodes, a `v` among them. The paste that follows goes
// out on the keyboard's own Control and `v`, and the field gets the clipboard's text.
TEST_F(DeliveryDesktop, PasteAfterTypingAVGoesOutOnTheKeyboardsOwnKeys) {
    const std::string typed = "v 中文";
    const auto target = focusAndCapture("lineEdit", "AXTextField");
    ASSERT_EQ(Injector::typeUnicode(typed, target), R::submitted);
    ASSERT_TRUE(pumpUntil([&] { return fields_->value("lineEdit") == typed; }))
        << fields_->value("lineEdit").value_or("(none)");
    ASSERT_TRUE(fields_->copy("剪贴板里的字", kBinaryType, kBinary));
    KeyPressRecorder recorder;
    ASSERT_TRUE(recorder.ok()) << "no XInput2";

    ASSERT_TRUE(platform::keyPoster().postPasteShortcut(platform::PasteKey::controlV));
    EXPECT_EQ(recorder.pressed(), (std::vector<std::uint8_t>{kXLeftCtrl, kXV}));
    EXPECT_TRUE(pumpUntil([&] { return fields_->value("lineEdit") == typed + "剪贴板里的字"; }))
        << fields_->value("lineEdit").value_or("(none)");
}

// A menu of another application left holding the desktop's last focus event (Firefox's menu bar,
// opened by the shortcut's own Alt taps on a busy desktop) says nothing of a terminal in front:
// the terminal is captured as an application-level target, and the dictation is typed into it.
TEST_F(DeliveryDesktop, AnotherApplicationsMenuHoldingTheFocusLeavesTheTerminalItsDictation) {
    CatTerminal xterm("quillon-menu-terminal-out");
    ASSERT_TRUE(xterm.waitUntilReading());
    const std::string& out = xterm.out();
    ASSERT_TRUE(fields_->holdMenu());
    ASSERT_TRUE(pumpUntil(aMenuHoldsTheFocus)) << "the menu was never read as holding the focus";
    EXPECT_EQ(platform::accessibility().focusedElementSystemWide().menuOwner, fields_->pid());
    ASSERT_TRUE(pumpUntil([&] { return keyboardFocusPid() == xterm.pid(); }))
        << "the terminal is active but never got the keyboard";

    const auto target = Injector::captureTarget();
    ASSERT_TRUE(target && target->appPID == xterm.pid());
    EXPECT_TRUE(target->appLevelOnly) << "the other application's menu was taken for the terminal's";
    const std::string text = "明天下午三点开会 OK";
    EXPECT_EQ(deliver({text, target, true, false}, DeliveryActions::live()), DeliveryMode::inserted);
    EXPECT_TRUE(pumpUntil([&] { return readFile(out) == text; })) << readFile(out).value_or("(no file)");
}

// sakura's window class names no terminal; its screen's accessible role says it is one. A short
// one-line dictation is typed into it and a long one pasted with its own Ctrl+Shift+V, each
// landing exactly once, and the user's clipboard comes back after the paste.
TEST_F(DeliveryDesktop, SakuraGetsEachOneLineDictationOnce) {
    struct Case {
        const char* name;
        std::string text;
        DeliveryMode mode;
    };
    const Case cases[] = {
        {"short", "echo 你好", DeliveryMode::inserted},
        // More distinct characters than one mapping of the spare keycodes holds: never typed.
        {"long", "这中大来上国个到说们为子和你地出道也时年得就那要下以", DeliveryMode::pasted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(userCopied());
        CatTerminal terminal(std::string("quillon-sakura-") + c.name + "-out", CatTerminal::Kind::sakura);
        ASSERT_TRUE(terminal.waitUntilReading());
        const auto target = terminalTarget(terminal.pid());
        ASSERT_TRUE(target);
        EXPECT_EQ(target->focusedRole, std::string(platform::kTerminalRole));
        EXPECT_EQ(deliver({c.text, target, true, false}, DeliveryActions::live()), c.mode);
        EXPECT_TRUE(pumpUntil([&] { return readFile(terminal.out()) == c.text; }))
            << readFile(terminal.out()).value_or("(no file)");
        EXPECT_TRUE(userClipboardComesBack()) << "the user's clipboard never came back";
        // A second paste would come within the watch's time; the text stays there once.
        pumpUntil([] { return false; }, Injector::kVerifyWatch);
        EXPECT_EQ(readFile(terminal.out()), c.text);
    }
}

// A dictation of three lines into sakura running bash is only copied, with a notice naming
// sakura's own Ctrl+Shift+V, and nothing reaches the shell. When the user then pastes with that
// key, bash brackets the paste and holds it on its line: none of its lines runs. (A Ctrl+V sent
// before would have reached bash as a quoted insert, eaten the paste's opening bracket, and let
// each line run.)
TEST_F(DeliveryDesktop, AThreeLineDictationIntoSakuraIsOnlyCopiedAndTheUsersPasteRunsNothing) {
    ShellTerminal shell(ShellTerminal::Kind::sakuraBash);
    ASSERT_TRUE(shell.waitUntilReading()) << "sakura never came up with bash reading";
    const auto target = terminalTarget(shell.pid());
    ASSERT_TRUE(target);
    const std::string text = "touch one\ntouch two\ntouch three";
    CopyReason why = CopyReason::notWritten;
    EXPECT_EQ(deliver({text, target, true, false}, DeliveryActions::live(), &why), DeliveryMode::copied);
    EXPECT_EQ(why, CopyReason::multiLine);
    const auto notice = deliveryNotice(DeliveryMode::copied, why, pasteKeyInFront());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->first, std::string(UserMessages::kMultiLineForTerminal) + "请按 Ctrl+Shift+V 粘贴。");
    ASSERT_TRUE(pumpUntil([&] { return platform::pasteboard().string() == text; }));

    XTestDriver keys;
    for (const auto code : {kXLeftCtrl, kXLeftShift, kXV}) keys.key(code, true);
    for (const auto code : {kXV, kXLeftShift, kXLeftCtrl}) keys.key(code, false);
    // The paste reached bash's line: the screen shows its last line.
    EXPECT_TRUE(pumpUntil([&] {
        const auto screen = Injector::axValue(*target->focusedElement);
        return screen && screen->find("touch three") != std::string::npos;
    })) << "the user's paste never reached the terminal";
    // bash would run a line it got unbracketed at once (well under 100 ms here); it gets time
    // many times over before the files are looked for.
    pumpUntil([] { return false; }, std::chrono::milliseconds(1500));
    for (const char* name : {"one", "two", "three"})
        EXPECT_FALSE(std::filesystem::exists(shell.folder() + "/" + name)) << name << ": a pasted line ran";
}

// zutty shows nothing on the accessibility bus and its window class names no terminal; its
// process holds a pseudo-terminal master, which tells that it is one. A short dictation is typed
// onto bash's line and a long one pasted with zutty's own Ctrl+Shift+V; one of three lines is only
// copied, with a notice naming that key, which the user then presses. Nothing runs in the shell
// before the user's own Return, which then runs exactly what was dictated. (Taken for an editor,
// zutty got Ctrl+V, which bash reads as a quoted insert: nothing landed, and the user's paste after
// a dictation of several lines ran them.)
TEST_F(DeliveryDesktop, ZuttyKnownByItsPseudoTerminalRunsNothingOfADictation) {
    const std::string longName = "这中大来上国个到说们为子和你地出道也时年得就那要下以";
    struct Case {
        const char* name;
        std::string text;
        DeliveryMode mode;
        std::vector<std::string> files;  // the files the dictated commands make
    };
    const Case cases[] = {
        {"short", "touch short", DeliveryMode::inserted, {"short"}},
        // More distinct characters than one mapping of the spare keycodes holds: never typed.
        {"long", "touch " + longName, DeliveryMode::pastedUnwatched, {longName}},
        {"three lines", "touch one\ntouch two\ntouch three", DeliveryMode::copied, {"one", "two", "three"}},
    };
    XTestDriver keys;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellTerminal shell(ShellTerminal::Kind::zuttyBash);
        ASSERT_TRUE(shell.waitUntilReading()) << "zutty never came up with bash reading";
        const auto target = Injector::captureTarget();
        ASSERT_TRUE(target && target->appPID == shell.pid());
        EXPECT_TRUE(target->holdsPseudoTerminal);
        CopyReason why = CopyReason::notWritten;
        EXPECT_EQ(deliver({c.text, target, true, false}, DeliveryActions::live(), &why), c.mode);
        if (c.mode == DeliveryMode::copied) {
            EXPECT_EQ(why, CopyReason::multiLine);
            const auto notice = deliveryNotice(c.mode, why, pasteKeyInFront());
            ASSERT_TRUE(notice);
            EXPECT_EQ(notice->first, std::string(UserMessages::kMultiLineForTerminal) + "请按 Ctrl+Shift+V 粘贴。");
            ASSERT_TRUE(pumpUntil([&] { return platform::pasteboard().string() == c.text; }));
            for (const auto code : {kXLeftCtrl, kXLeftShift, kXV}) keys.key(code, true);
            for (const auto code : {kXV, kXLeftShift, kXLeftCtrl}) keys.key(code, false);
        }
        // bash would run a line it got unbracketed at once (well under 100 ms here); it gets time
        // many times over before the files are looked for.
        pumpUntil([] { return false; }, std::chrono::milliseconds(1500));
        for (const auto& file : c.files)
            EXPECT_FALSE(std::filesystem::exists(shell.folder() + "/" + file))
                << file << " ran before the user's Return";
        keys.tap(kXReturn, std::chrono::milliseconds(20));
        for (const auto& file : c.files)
            EXPECT_TRUE(pumpUntil([&] { return std::filesystem::exists(shell.folder() + "/" + file); }))
                << file << ": the dictation never stood on bash's line";
    }
}

// A text field is no terminal whatever its window is called. In a window whose WM_CLASS instance
// is terminatorX's (an audio program whose name begins with "term"), a dictation of two lines
// goes into the focused field as in any editor, and Ctrl+V reaches it, its process holding no
// pseudo-terminal. Into xterm, which came to the front after the delivery chose its key, Ctrl+V
// never goes.
TEST_F(DeliveryDesktop, AFieldInAWindowNamedLikeATerminalGetsTheEditorsText) {
    fields_ = std::make_unique<TestFieldsApp>(std::vector<std::string>{"RESOURCE_NAME=terminatorX"});
    ASSERT_GT(fields_->pid(), 0);
    const auto target = focusAndCapture("textEdit", "AXTextArea");
    ASSERT_EQ(target.bundleIdentifier, "terminatorX");
    EXPECT_FALSE(Injector::isTerminalTarget(target));
    const std::string lines = "第一行\n第二行";
    EXPECT_EQ(deliver({lines, target, true, false}, DeliveryActions::live()), DeliveryMode::inserted);
    EXPECT_TRUE(pumpUntil([&] { return fields_->value("textEdit") == lines; }))
        << fields_->value("textEdit").value_or("(none)");

    ASSERT_TRUE(fields_->copy("剪贴板里的字", kBinaryType, kBinary));
    ASSERT_TRUE(platform::keyPoster().postPasteShortcut(platform::PasteKey::controlV));
    EXPECT_TRUE(pumpUntil([&] { return fields_->value("textEdit") == lines + "剪贴板里的字"; }))
        << fields_->value("textEdit").value_or("(none)");

    CatTerminal xterm("quillon-named-terminal-out");
    ASSERT_TRUE(xterm.waitUntilReading());
    ASSERT_TRUE(pumpUntil([&] { return keyboardFocusPid() == xterm.pid(); }));
    EXPECT_FALSE(platform::keyPoster().postPasteShortcut(platform::PasteKey::controlV));
}

}  // namespace
}  // namespace quillon::test
