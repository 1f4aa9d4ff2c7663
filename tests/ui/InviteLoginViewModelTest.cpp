// The sign-in screen's state over the shared sign-in service.
#include <gtest/gtest.h>

#include "SignInFixture.h"
#include "ui/InviteLoginViewModel.h"

namespace quillon::test {
namespace {

using platform::sim::SimHttpTransport;

// The request that opens a sign-in; used both to script its answer and to count how often it was
// sent.
constexpr const char* kStart = "/api/auth/apple/web/start";

class InviteLoginViewModelTest : public TempHomeTest {
protected:
    SignInFixture auth{home};
};

TEST_F(InviteLoginViewModelTest, ARunningSignInDisablesTheButtonAndShowsProgress) {
    InviteLoginViewModel model;
    int changes = 0;
    model.setChangeHandler([&] { ++changes; });
    EXPECT_TRUE(model.canSignIn());
    EXPECT_FALSE(model.showsProgress());
    EXPECT_FALSE(model.errorMessage());

    // Leaving the request open holds the model in its running state for the checks below.
    model.signIn();  // the start request stays unanswered
    home.loop().runUntilIdle();
    EXPECT_FALSE(model.canSignIn());
    EXPECT_TRUE(model.showsProgress());
    // How many notices a start produces is left open; one at least must arrive for the screen to
    // redraw.
    EXPECT_GT(changes, 0);
    model.signIn();
    home.loop().runUntilIdle();
    // The second signIn was ignored while the first was running, so no second request went out.
    EXPECT_EQ(auth.http->requestsTo(kStart).size(), 1u);
}

TEST_F(InviteLoginViewModelTest, AFailureIsShownUntilTheScreenAppearsAgain) {
    InviteLoginViewModel model;
    // Scripted before signIn, so the answer is ready when the loop runs the request.
    auth.http->script(kStart, SimHttpTransport::answer(500, R"({"ok":false})"));
    model.signIn();
    home.loop().runUntilIdle();
    ASSERT_TRUE(model.errorMessage());
    EXPECT_FALSE(model.errorMessage()->empty());
    EXPECT_TRUE(model.canSignIn());
    EXPECT_FALSE(model.showsProgress());

    model.appeared();
    EXPECT_FALSE(model.errorMessage());
}

}  // namespace
}  // namespace quillon::test
