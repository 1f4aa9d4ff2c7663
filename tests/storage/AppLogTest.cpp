/*
 * Checks that log lines are masked, time-stamped and appended to an owner-only file, and that
 * whole lines come through many threads, a deleted file and a path in a folder that was not made.
 * The redaction table works on strings alone; the other tests write through AppLog's static
 * functions into a temporary home and read the result back. The virtual clock stands still there,
 * so stamps can be compared exactly. The output switch and the path belong to AppLog as a class,
 * so changing them affects later writes too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <thread>

#include "base/Text.h"
#include "storage/AppLog.h"
#include "support/TempHome.h"

namespace quillon {
namespace {

// A number is matched as a whole run of digits, so 12 or 20 digits stay as they are. The identity
// form, 17 digits plus a digit or X, is tried before the card form of 16 to 19 digits: 18 digits
// keep 3 and 4 characters at the ends, where a card keeps 4 and 4. Stars replace characters one
// for one.
TEST(AppLogRedact, Table) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"[session] start id=7", "[session] start id=7"},
        {"电话13812345678。", "电话138****5678。"},
        {"+8613812345678", "+8613812345678"},          // digit before the 1
        {"138123456789", "138123456789"},              // 12 digits
        {"11010519491231002X", "110***********002X"},  // identity number
        {"11010519491231002x", "110***********002x"},
        {"6222021234567890", "6222********7890"},          // 16-digit card
        {"62220212345678901", "6222*********8901"},        // 17 digits: card
        {"622202123456789012", "622***********9012"},      // 18 digits: identity row first
        {"6222021234567890123", "6222***********0123"},    // 19 digits: card
        {"62220212345678901234", "62220212345678901234"},  // 20 digits: nothing
        {"622202123456789012X", "6222**********9012X"},    // not an identity (19 chars): card row
        {"a 13912345678 b 13712345678", "a 139****5678 b 137****5678"},
        {"😀13812345678", "😀138****5678"},
    };
    for (const auto& c : cases) EXPECT_EQ(AppLog::redact(c.in), c.out) << c.in;
}

class AppLogTest : public test::TempHomeTest {
protected:
    std::string logPath() const { return home.root() + "/quillon.log"; }
};

TEST_F(AppLogTest, LineFormatAndAppend) {
    ::umask(022);
    // Under umask 022 a file created with the common mode 0666 would end up as 0644, so the 0600
    // checked below has to come from the writer.
    AppLog::write("[session] first");
    AppLog::write("two\nlines 13812345678");
    ::umask(077);
    EXPECT_EQ(test::fileMode(logPath()), 0600);
    // The virtual clock starts at Unix 1800000000 = 2027-01-15T08:00:00Z.
    EXPECT_EQ(test::readText(logPath()),
              "[2027-01-15T08:00:00Z] [session] first\n"
              "[2027-01-15T08:00:00Z] two\nlines 138****5678\n");
}

TEST_F(AppLogTest, ConcurrentWritersKeepEveryLineWhole) {
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                AppLog::write("[stress] thread=" + std::to_string(t) + " line=" + std::to_string(i) +
                              " padding=" + std::string(200, 'x'));
        });
    for (auto& th : threads) th.join();
    std::istringstream in(test::readText(logPath()));
    // Each pair of thread and line is unique, so 1600 distinct bodies beside a count of 1600 rule
    // out lost and doubled lines.
    std::set<std::string> bodies;
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        ASSERT_EQ(line.rfind("[2027-01-15T08:00:00Z] [stress] thread=", 0), 0u) << line;
        ASSERT_EQ(line.size() - line.find(" padding=") - 9, 200u) << line;
        bodies.insert(line);
    }
    EXPECT_EQ(count, kThreads * kLines);
    EXPECT_EQ(bodies.size(), static_cast<std::size_t>(kThreads * kLines));
}

TEST_F(AppLogTest, DeletedLogFileComesBackAtTheNextLine) {
    AppLog::write("[startup] before");
    ASSERT_EQ(::unlink(logPath().c_str()), 0);
    // A writer still holding the old descriptor would append to the unlinked file, and nothing
    // would appear at the path.
    AppLog::write("[startup] after");
    EXPECT_EQ(test::readText(logPath()), "[2027-01-15T08:00:00Z] [startup] after\n");
    EXPECT_EQ(test::fileMode(logPath()), 0600);
}

TEST_F(AppLogTest, DisabledFileOutputWritesNothing) {
    AppLog::setFileOutputEnabled(false);
    AppLog::write("self-test line");
    AppLog::setFileOutputEnabled(true);
    EXPECT_FALSE(files::exists(logPath()));
}

TEST_F(AppLogTest, UnwritableLogStillReachesStandardError) {
    AppLog::setLogFilePathForTesting(home.root() + "/missing-folder/quillon.log");
    testing::internal::CaptureStderr();
    AppLog::write("still here");
    const std::string err = testing::internal::GetCapturedStderr();
    // The search begins at the stamp's closing bracket, which leaves the time itself unchecked.
    EXPECT_NE(err.find("] still here\n"), std::string::npos);
}

}  // namespace
}  // namespace quillon
