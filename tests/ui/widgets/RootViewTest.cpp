// The main window offscreen: sign-in screen, shell, guide and the window itself, by state.
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <cstdlib>

#include "WidgetTestSupport.h"
#include "app/ProgramEntry.h"
#include "backend/NotificationNames.h"
#include "base/NotificationCenter.h"
#include "feedback/Palette.h"
#include "feedback/widgets/FloatingWindow.h"
#include "ui/widgets/MainWindow.h"
#include "ui/widgets/RootView.h"
#include "ui/widgets/ShortcutHint.h"
#include "ui/widgets/Sidebar.h"
#include "ui/widgets/SidebarTabRow.h"
#include "ui/widgets/SymbolIcon.h"

namespace quillon::ui::widgets {
namespace {

using platform::sim::SimHttpTransport;
using test::SignInFixture;

constexpr const char* kStart = "/api/auth/apple/web/start";

class RootViewTest : public test::UiWidgetsTest {
protected:
    static QString pageTitle(const RootView& view) {
        auto* title = child<QLabel>(view.page(), "pageTitle");
        return title ? title->text() : QString();
    }
    static bool shown(const QWidget* w) { return w && w->isVisible(); }
};

TEST_F(RootViewTest, SignInScreenByState) {
    RootView view;
    view.resize(940, 680);
    view.show();
    settle();
    ASSERT_TRUE(shown(view.signInScreen()));
    EXPECT_EQ(view.shell(), nullptr);
    auto* button = child<QPushButton>(&view, "signInButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "使用 Apple 登录");
    EXPECT_EQ(button->size(), QSize(360, 46));
    // Nothing running, no message: the button and the reassurance row only.
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(shown(child<QWidget>(&view, "signInError")));
    EXPECT_FALSE(shown(child<QWidget>(&view, "signInProgress")));
    EXPECT_TRUE(shown(child<QWidget>(&view, "signInSecureRow")));
    EXPECT_TRUE(saveGrab(view, "sign-in"));

    button->click();  // the start request stays open
    settle();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(shown(child<QWidget>(&view, "signInProgress")));
    EXPECT_TRUE(saveGrab(view, "sign-in-running"));
    button->click();
    EXPECT_EQ(auth.http->requestsTo(kStart).size(), 1u);

    ASSERT_TRUE(auth.http->completeHeld(kStart, SimHttpTransport::answer(500, R"({"ok":false})")));
    home.loop().runUntilIdle();
    settle();
    auto* error = child<QLabel>(&view, "signInError");
    ASSERT_TRUE(shown(error));
    EXPECT_EQ(error->text().toStdString(), AuthStore::shared().errorMessage.get().value_or(""));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(shown(child<QWidget>(&view, "signInProgress")));
    EXPECT_TRUE(saveGrab(view, "sign-in-error"));

    // Shown again (the window closed and reopened): the old message is gone.
    view.hide();
    view.show();
    settle();
    EXPECT_FALSE(AuthStore::shared().errorMessage.get());
    EXPECT_FALSE(shown(child<QWidget>(&view, "signInError")));
}

TEST_F(RootViewTest, ShellSidebarAndPages) {
    SignInFixture::setOnboardingSeen(true);
    auth.signIn();
    RootView view;
    view.resize(940, 680);
    view.show();
    settle();
    ASSERT_TRUE(shown(view.shell()));
    EXPECT_EQ(view.signInScreen(), nullptr);
    EXPECT_EQ(view.onboarding(), nullptr);
    EXPECT_EQ(view.sidebar()->width(), 164);
    EXPECT_EQ(child<QLabel>(view.sidebar(), "appVersion")->text(), "—");
    EXPECT_EQ(view.sidebar()->hint()->text().toStdString(), view.model().shortcutHint());
    EXPECT_EQ(view.sidebar()->hint()->textScale(), 1);

    QStringList titles;
    for (RootTab tab : allRootTabs()) {
        titles << view.sidebar()->row(tab)->text();
        EXPECT_EQ(view.sidebar()->row(tab)->isCurrent(), tab == RootTab::home);
    }
    EXPECT_EQ(titles.join(""), "首页历史快问热词周报设置");
    EXPECT_EQ(pageTitle(view), "首页");
    EXPECT_TRUE(saveGrab(view, "shell"));
    EXPECT_TRUE(saveGrab(*view.sidebar(), "sidebar"));

    // Each change makes the page anew and lets the old one go.
    QPointer<QWidget> oldPage = view.page();
    view.sidebar()->row(RootTab::history)->click();
    settle();
    EXPECT_TRUE(oldPage.isNull());
    EXPECT_EQ(pageTitle(view), "历史");
    EXPECT_TRUE(view.sidebar()->row(RootTab::history)->isCurrent());
    EXPECT_FALSE(view.sidebar()->row(RootTab::home)->isCurrent());

    auto* brand = child<QPushButton>(view.sidebar(), "brandLink");
    EXPECT_EQ(brand->toolTip(), "打开 Quillon 官网");
    brand->click();
    EXPECT_EQ(auth.opener->opened(), std::vector<std::string>{productSiteURL()});
}

TEST_F(RootViewTest, GuideOverTheShellUntilItFinishes) {
    auth.signIn();  // onboardingSeen absent
    RootView view;
    view.resize(940, 680);
    view.show();
    ASSERT_TRUE(shown(view.onboarding()));
    EXPECT_FALSE(shown(view.shell()));
    EXPECT_EQ(view.onboarding()->geometry(), view.rect());

    // The guide's completion: onboardingSeen is stored and the guide gives way to the shell.
    view.model().finishOnboarding();
    settle();
    EXPECT_EQ(ConfigStore::shared().cfg().onboardingSeen, true);
    EXPECT_EQ(view.onboarding(), nullptr);
    EXPECT_TRUE(shown(view.shell()));

    // Replaying it lays it over the shell again; signing out replaces both by the sign-in screen.
    SignInFixture::setOnboardingSeen(false);
    EXPECT_TRUE(shown(view.onboarding()));
    auth.signOut();
    settle();
    EXPECT_EQ(view.onboarding(), nullptr);
    EXPECT_EQ(view.shell(), nullptr);
    EXPECT_TRUE(shown(view.signInScreen()));
}

TEST_F(RootViewTest, SignOutFromInsideTheShellAndSettingsRequest) {
    SignInFixture::setOnboardingSeen(true);
    auth.signIn();
    RootView view;
    view.show();
    // A button inside the shell signs out: the shell goes while its handler still runs.
    QObject::connect(view.sidebar()->row(RootTab::memory), &QAbstractButton::clicked, [&] { auth.signOut(); });
    view.sidebar()->row(RootTab::memory)->click();
    settle();
    EXPECT_EQ(view.shell(), nullptr);
    ASSERT_TRUE(shown(view.signInScreen()));

    // Asked for the settings while signed out: nothing visible changes, the page shows after sign-in.
    NotificationCenter::defaultCenter().post(NotificationName::navigationShortcutSettings);
    EXPECT_TRUE(shown(view.signInScreen()));
    auth.signIn();
    settle();
    EXPECT_EQ(view.signInScreen(), nullptr);
    EXPECT_EQ(pageTitle(view), "设置");
    EXPECT_TRUE(view.sidebar()->row(RootTab::settings)->isCurrent());
}

TEST_F(RootViewTest, EveryTabRowDrawsItsIconInItsColour) {
    // Each row's icon box holds strokes of the row's colour: brand green when current, the
    // muted ink otherwise (a missing or malformed icon draws nothing there).
    for (RootTab tab : allRootTabs()) {
        EXPECT_TRUE(hasSymbolIcon(rootTabIcon(tab))) << rootTabIcon(tab);
        for (bool current : {true, false}) {
            SidebarTabRow row(tab);
            row.resize(136, 34);
            row.setCurrent(current);
            const QImage image = row.grab().toImage();
            const QColor wanted =
                feedback::widgets::toQColor(current ? feedback::Palette::brand() : feedback::Palette::inkMuted());
            int strokes = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 10; x < 26; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (std::abs(c.red() - wanted.red()) + std::abs(c.green() - wanted.green()) +
                            std::abs(c.blue() - wanted.blue()) <
                        40)
                        ++strokes;
                }
            EXPECT_GT(strokes, 12) << rootTabIcon(tab) << (current ? " current" : "");
        }
    }
}

TEST_F(RootViewTest, LongShortcutLabelShrinksThenIsCut) {
    ShortcutHint hint;
    hint.setText("按 Ctrl+F5 听写");
    EXPECT_EQ(hint.textScale(), 1);
    EXPECT_EQ(hint.shownText(), hint.text());
    hint.setText("按 Ctrl+Alt+Shift+Super+Key 123 加上一段很长很长的说明 听写");
    EXPECT_DOUBLE_EQ(hint.textScale(), 0.62);
    EXPECT_TRUE(hint.shownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(hint.width(), 140);
}

TEST_F(RootViewTest, MainWindowIsMadeOnceAndOnlyHiddenOnClose) {
    SignInFixture::setOnboardingSeen(true);
    auth.signIn();
    auto& main = MainWindow::shared();
    main.show();
    QWidget* window = main.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Quillon");
    settle();  // the window is fitted again once its frame is known
    // Its usual size, or what the screen has room for with the frame (the offscreen screen is
    // narrower).
    const QSize frame = window->frameGeometry().size() - window->size();
    const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size() - frame;
    EXPECT_EQ(window->size(), QSize(940, 680).boundedTo(room));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(window->frameGeometry()));
    EXPECT_TRUE(window->isVisible());
    auto* view = static_cast<RootView*>(window);
    view->sidebar()->row(RootTab::dictionary)->click();
    settle();

    window->close();
    EXPECT_FALSE(window->isVisible());
    window->showMinimized();
    main.show();
    settle();
    EXPECT_EQ(main.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(pageTitle(*view), "热词");
    int roots = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) roots += w->objectName() == "rootView";
    EXPECT_EQ(roots, 1);
    window->hide();
}

}  // namespace
}  // namespace quillon::ui::widgets
