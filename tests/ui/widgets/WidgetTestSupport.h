#pragma once
// The main window's widgets offscreen: one QApplication for the binary, a private home with
// a virtual clock, a simulated clipboard, URL opener and sign-in, and PNG grabs for people to review.
#include <gtest/gtest.h>

#include <memory>

#include "platform/Pasteboard.h"
#include "platform/sim/SimPasteboard.h"
#include "support/TempHome.h"
#include "ui/SharedListenerFixture.h"
#include "ui/SignInFixture.h"
#include "ui/widgets/WidgetTestTools.h"

namespace quillon::test {

class UiWidgetsTest : public TempHomeTest, protected WidgetTestTools {
protected:
    static void SetUpTestSuite() { startTestApplication(); }
    UiWidgetsTest() {
        platform::setPasteboard(pasteboard);
        // Computed once per process: every test here runs without a version.
        home.bundleInfo().erase("CFBundleShortVersionString");
    }

    std::shared_ptr<platform::sim::SimPasteboard> pasteboard = std::make_shared<platform::sim::SimPasteboard>();
    SignInFixture auth{home};
    // The settings page and the guide reach the shared listener and permission monitor.
    SharedListenerFixture listener{home};
};

}  // namespace quillon::test
