// The built-in self-tests in process: a healthy build passes, and a broken identity value,
// a broken discovery path, a broken transport or a clipboard that loses data makes the
// self-test fail at once without a PASS line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "app/PrivatePasteboard.h"
#include "app/SelfTests.h"
#include "support/TempHome.h"

namespace quillon::test {
namespace {

// A self-test writes its PASS lines to out and a failed check to diagnostics, and returns 0 or 1.
// Both streams keep growing over the calls of one test.
class SelfTestsTest : public TempHomeTest {
protected:
    std::ostringstream out, diagnostics;
};

TEST_F(SelfTestsTest, HealthyBuildPassesEveryInProcessSelfTest) {
    // Another process with the product's own identifier: its pid differs from ours, so the
    // discovery check has something to find.
    home.workspace().setRunningApplications({{::getpid() + 1, "com.quillon.app", "quillon", false}});
    EXPECT_EQ(SelfTests::publicBeta(out, diagnostics), 0);
    EXPECT_EQ(SelfTests::quickOp(out, diagnostics), 0);
    EXPECT_EQ(SelfTests::pastePolicy(out, diagnostics), 0);
    EXPECT_EQ(diagnostics.str(), "");
    std::vector<std::string> lines;
    std::istringstream read(out.str());
    // Cuts each line at its first semicolon, bracket or comma, so "PASS: public beta identity,
    // version/build" is compared as "PASS: public beta identity". A line without one stays whole.
    for (std::string line; std::getline(read, line);) lines.push_back(line.substr(0, line.find_first_of(";(,")));
    EXPECT_EQ(lines, (std::vector<std::string>{"PASS: official bundle excludes itself", "PASS: public beta identity",
                                               "PASS: quick-answer/rewrite request routing",
                                               "PASS: scoped web-editor routing", "PASS: positive-readback policy"}));
}

TEST_F(SelfTestsTest, WrongIdentityValueFailsWithoutAPassLine) {
    struct Case {
        const char* key;
        std::optional<std::string> value;  // none: the key is missing
    };
    // One key is spoilt per row, and the diagnostic must name that key.
    const Case cases[] = {
        {"CFBundleIdentifier", std::nullopt},        {"CFBundleIdentifier", "com.quillon.app.dev"},
        {"CFBundleShortVersionString", "1.1.8"},     {"CFBundleVersion", "41"},
        {"QuillonDistributionChannel", "app-store"}, {"QuillonDistributionChannel", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value.value_or("missing"));
        // Put back at the end of the row; otherwise the next row would run with two wrong values
        // and could fail for the earlier one.
        const auto healthy = home.bundleInfo().string(c.key);
        if (c.value)
            home.bundleInfo().set(c.key, *c.value);
        else
            home.bundleInfo().erase(c.key);
        // Fresh streams per row: CFBundleIdentifier comes twice, and the text left by the first
        // row would satisfy the search of the second.
        std::ostringstream caseOut, caseDiagnostics;
        EXPECT_EQ(SelfTests::publicBeta(caseOut, caseDiagnostics), 1);
        EXPECT_EQ(caseOut.str(), "");
        EXPECT_NE(caseDiagnostics.str().find(std::string("self-test check failed: ") + c.key), std::string::npos)
            << caseDiagnostics.str();
        home.bundleInfo().set(c.key, *healthy);
    }
}

// A workspace whose quick lookup of our own identifiers misses what its full listing shows.
class BlindWorkspace final : public platform::Workspace {
public:
    std::vector<platform::RunningApplication> runningApplications() const override {
        return {{::getpid() + 1, "com.quillon.app", "quillon", false}};
    }
    std::vector<platform::RunningApplication> runningApplications(const std::set<std::string>&) const override {
        return {};
    }
    std::optional<platform::RunningApplication> frontmostApplication() const override { return std::nullopt; }
    Subscription observeActivations(ActivationHandler) override { return {}; }
};

// The full listing has an instance that the lookup by identifier lacks, and this mismatch is what
// must fail. Not even the first of the two PASS lines may be out by then.
TEST_F(SelfTestsTest, DiscoveryThatMissesAnotherInstanceFails) {
    platform::setWorkspace(std::make_shared<BlindWorkspace>());
    EXPECT_EQ(SelfTests::publicBeta(out, diagnostics), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(diagnostics.str().find("discovery finds the other running instance"), std::string::npos);
}

TEST_F(SelfTestsTest, TransportRecordsFailedRequestsAndAFaultyOneFailsTheQuickOpSelfTest) {
    TestTransport transport;
    transport.shouldFail = true;
    PolishTransportRequest question;
    question.text = "问";
    // The request is recorded before the throw, so a caller can still check what was asked.
    EXPECT_THROW(transport.send(question, 1), std::exception);
    ASSERT_EQ(transport.requests.size(), 1u);
    EXPECT_EQ(transport.requests[0].text, "问");
    transport.shouldFail = false;
    // The blanks around the answer are left for the caller to trim.
    EXPECT_EQ(transport.send(PolishTransportRequest{}, 1), " 测试结果 ");

    // A transport that answers although it should fail: the failure path is not covered.
    class NeverFails final : public TestTransport {
        // Ignores shouldFail but records the request as its base does, so checks on the requests
        // still have what they need.
        std::string send(const PolishTransportRequest& request, double) override {
            requests.push_back(request);
            return kAnswer;
        }
    };
    EXPECT_EQ(SelfTests::quickOp(out, diagnostics, std::make_shared<NeverFails>()), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(diagnostics.str().find("a failed transport gives no answer"), std::string::npos);
}

// A clipboard that keeps only plain text loses the user's other data on restore.
class TextOnlyPasteboard final : public PrivatePasteboard {
public:
    // Each item keeps its place even when no entry of it is left, and the base's result is
    // returned as it is, so the loss shows only when the data is read back.
    bool replaceItems(const std::vector<platform::PasteboardItem>& items) override {
        std::vector<platform::PasteboardItem> kept;
        for (const auto& item : items) {
            auto& k = kept.emplace_back();
            for (const auto& entry : item)
                if (entry.first == kTextType) k.push_back(entry);
        }
        return PrivatePasteboard::replaceItems(kept);
    }
};

TEST_F(SelfTestsTest, ClipboardThatLosesDataFailsThePastePolicySelfTest) {
    EXPECT_EQ(SelfTests::pastePolicy(out, diagnostics, [] { return std::make_unique<TextOnlyPasteboard>(); }), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(diagnostics.str().find("the binary type is restored"), std::string::npos);
}

// The limit is in UTF-16 units, not characters: ten emoji make 20 units and fit, eleven make 22
// and do not, though they are only 11 characters. An empty list passes, but one empty chunk fails
// the whole list.
TEST(SelfTestsChunkLimit, EveryChunkHoldsOneToTwentyUTF16Units) {
    const std::string emoji = "😀";  // two UTF-16 units
    std::string tenEmoji, elevenEmoji;
    for (int i = 0; i < 10; ++i) tenEmoji += emoji;
    elevenEmoji = tenEmoji + emoji;
    struct Case {
        std::vector<std::string> texts;
        bool within;
    };
    const Case cases[] = {
        {{}, true},         {{"a", std::string(20, 'b')}, true}, {{tenEmoji}, true},
        {{"a", ""}, false}, {{std::string(21, 'b')}, false},     {{elevenEmoji}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(allWithinUTF16Limit(c.texts), c.within) << ::testing::PrintToString(c.texts);
}

}  // namespace
}  // namespace quillon::test
