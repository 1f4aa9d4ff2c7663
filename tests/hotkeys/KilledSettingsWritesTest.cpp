// The settings files are written atomically through a temporary file beside them. A writer
// killed inside a write (SIGKILL, a crash) leaves that temporary file behind; the next start
// of each store removes it, as the sealed stores and the dictionary do.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hotkeys/ShortcutConfigurationStore.h"
#include "platform/linux/LinuxPreferences.h"
#include "storage/ConfigStore.h"
#include "support/ForkedChild.h"
#include "support/TempHome.h"

namespace quillon {
namespace {

using Busy = std::function<void()>;

struct SettingsWriter {
    const char* name;
    std::string file;
    // Runs in the process that is killed: writes the file again and again, saying `busy`
    // after each write.
    std::function<void(const std::string& path, const Busy& busy)> writeForever;
    // A start of the program: the store opens its file.
    std::function<void(const std::string& path)> open;
};

class KilledSettingsWritesTest : public test::TempHomeTest {
protected:
    // Kills writers of `path` until one died inside a write; false when none did.
    static bool leaveAnInterruptedWrite(const SettingsWriter& writer, const std::string& path) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            const auto killAfter = std::chrono::microseconds(300 + 700 * (attempt % 7));
            const int status =
                test::killForkedWhenBusy([&](const Busy& busy) { writer.writeForever(path, busy); }, killAfter);
            EXPECT_TRUE(test::killedBySigkill(status)) << "the writer ended by itself, status " << status;
            if (!test::temporariesOf(path).empty()) return true;
        }
        return false;
    }
};

TEST_F(KilledSettingsWritesTest, NextStartRemovesWhatAKilledWriteLeft) {
    const SettingsWriter writers[] = {
        {"configuration", "config.json",
         [](const std::string& path, const Busy& busy) {
             for (;;) {
                 ConfigStore store(path);  // every start writes the file
                 busy();
             }
         },
         [](const std::string& path) { ConfigStore store(path); }},
        {"preferences", "preferences.json",
         [](const std::string& path, const Busy& busy) {
             platform::linux_impl::LinuxPreferences prefs(path);
             for (bool flag = false;; flag = !flag) {
                 static_cast<void>(prefs.setBoolean("flag", flag));
                 busy();
             }
         },
         [](const std::string& path) { platform::linux_impl::LinuxPreferences prefs(path); }},
        {"shortcuts", "shortcut-configuration.json",
         [](const std::string& path, const Busy& busy) {
             ShortcutConfigurationStore store(path, std::nullopt);
             const auto right = ShortcutDescriptor::defaultDictation(ShortcutOrigin::user);
             for (;;) {
                 static_cast<void>(store.save(right, ShortcutAction::dictation));
                 busy();
             }
         },
         [](const std::string& path) { ShortcutConfigurationStore store(path, std::nullopt); }},
    };
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        const std::string path = home.dataFile(writer.file);
        ASSERT_TRUE(leaveAnInterruptedWrite(writer, path)) << "no kill landed inside a write";
        writer.open(path);
        EXPECT_EQ(test::temporariesOf(path), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace quillon
