#pragma once
// A private home for one test: a temporary folder as HOME, XDG_DATA_HOME and
// XDG_CONFIG_HOME, simulated ports, a ManualMainLoop as the shared main queue and its
// virtual clock as the shared clock, an empty simulated keychain (the data key is made
// afresh on first use in each test). Everything is restored and removed afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/Dispatch.h"
#include "base/Files.h"
#include "platform/sim/SimBundleInfo.h"
#include "platform/sim/SimKeychain.h"
#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimSystemLog.h"
#include "platform/sim/SimWorkspace.h"

namespace quillon::test {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& root() const { return root_; }
    // The data directory inside this home (not created until something writes).
    std::string dataDirectory() const;
    // A path inside the data directory.
    std::string dataFile(const std::string& name) const;

    ManualMainLoop& loop() { return *loop_; }
    platform::sim::SimPreferences& preferences() { return *preferences_; }
    platform::sim::SimBundleInfo& bundleInfo() { return *bundleInfo_; }
    platform::sim::SimWorkspace& workspace() { return *workspace_; }
    platform::sim::SimKeychain& keychain() { return *keychain_; }
    platform::sim::SimSystemLog& systemLog() { return *systemLog_; }

private:
    std::string root_;
    std::unique_ptr<ManualMainLoop> loop_;
    std::shared_ptr<platform::sim::SimPreferences> preferences_;
    std::shared_ptr<platform::sim::SimBundleInfo> bundleInfo_;
    std::shared_ptr<platform::sim::SimWorkspace> workspace_;
    std::shared_ptr<platform::sim::SimKeychain> keychain_;
    std::shared_ptr<platform::sim::SimSystemLog> systemLog_;
    std::string savedHome_, savedData_, savedConfig_;
    bool hadHome_ = false, hadData_ = false, hadConfig_ = false;
};

// Fixture form: `class MyTest : public test::TempHomeTest {}`; `home` is ready in each test.
class TempHomeTest : public ::testing::Test {
protected:
    TempHome home;
};

// Reads a whole file; empty when missing.
std::string readText(const std::string& path);
// Writes a file (creating its folder); aborts the test on failure.
void writeText(const std::string& path, const std::string& bytes);
// The permission bits of a path, or -1.
int fileMode(const std::string& path);

}  // namespace quillon::test
