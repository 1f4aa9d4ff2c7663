/*
 * Checks the file helpers against real files under the fixture's home root. The tests set up
 * state, call a helper, then judge its result by what is on disk, often through separate support
 * functions such as fileMode and readText, so a helper is not its own witness. The last test works
 * on path strings alone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/Files.h"
#include "base/Json.h"
#include "support/TempHome.h"

namespace quillon {
namespace {

// Runs the body under a given umask and restores the previous one.
class UmaskScope {
public:
    // umask returns the mask it replaces, which is the value the destructor puts back. The mask
    // belongs to the whole process, so without that step it would leak into later tests.
    explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskScope() { ::umask(old_); }

private:
    mode_t old_;
};

class FilesTest : public test::TempHomeTest {};

TEST_F(FilesTest, ReadTellsMissingFromUnreadable) {
    EXPECT_EQ(files::readFile(home.root() + "/nope").status, files::ReadStatus::missing);
    EXPECT_EQ(files::readFile(home.root() + "/nope/deeper").status, files::ReadStatus::missing);
    EXPECT_EQ(files::readFile(home.root()).status, files::ReadStatus::unreadable);  // a directory
    // The explicit length 3 keeps the zero byte; built from the bare literal, the string would
    // stop at "a".
    test::writeText(home.root() + "/f", std::string("a\0b", 3));
    const auto r = files::readFile(home.root() + "/f");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.bytes, std::string("a\0b", 3));
}

TEST_F(FilesTest, ModesAreExactWhateverTheUmask) {
    for (mode_t mask : {mode_t(022), mode_t(0), mode_t(077)}) {
        UmaskScope scope(mask);
        // The mask is printed in decimal, so 022 gives m18 and 077 gives m63. Each pass therefore
        // creates new folders under its own mask.
        const std::string dir = home.root() + "/m" + std::to_string(mask) + "/a/b";
        ASSERT_TRUE(files::ensureDirectory(dir));
        EXPECT_EQ(test::fileMode(dir), 0700);
        EXPECT_EQ(test::fileMode(files::parentDirectory(dir)), 0700);
        ASSERT_TRUE(files::writeFileAtomic(dir + "/x.json", "{}"));
        EXPECT_EQ(test::fileMode(dir + "/x.json"), 0600);
        EXPECT_TRUE(files::ensureDirectory(dir));  // existing: fine
    }
}

TEST_F(FilesTest, AtomicWriteReplacesWholeFileAndLeavesNoTemporaries) {
    const std::string path = home.root() + "/doc.json";
    ASSERT_TRUE(files::writeFileAtomic(path, "first version, long"));
    // The second text is shorter, so an overwrite without truncation would leave the tail of the
    // first behind.
    ASSERT_TRUE(files::writeFileAtomic(path, "second"));
    EXPECT_EQ(test::readText(path), "second");
    int count = 0;
    for (const auto& e : std::filesystem::directory_iterator(home.root())) {
        (void)e;
        ++count;
    }
    // The iterator also lists dotfiles, so a leftover hidden temporary would raise the count above
    // the single doc.json.
    EXPECT_EQ(count, 1);
}

TEST_F(FilesTest, FailedAtomicWriteKeepsTheOldFile) {
    const std::string path = home.root() + "/doc.json";
    ASSERT_TRUE(files::writeFileAtomic(path, "kept"));
    // A path whose folder is a regular file cannot be written, even by root.
    std::string error;
    EXPECT_FALSE(files::writeFileAtomic(path + "/child", "x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(test::readText(path), "kept");
}

TEST_F(FilesTest, KeepAsideNeverOverwritesAnEarlierCopy) {
    const std::string path = home.root() + "/history.json";
    const WallTime t = Date::fromUnixSeconds(1797201887).toWall();  // 2026-12-13 22:44:47 UTC
    test::writeText(path, "one");
    const auto first = files::keepAside(path, t);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, path + ".unreadable-20261213-224447");
    test::writeText(path, "two");
    // The same time is passed again, so the name built from the timestamp is already taken and
    // another must be found.
    const auto second = files::keepAside(path, t);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_EQ(test::readText(*first), "one");
    EXPECT_EQ(test::readText(*second), "two");
    EXPECT_FALSE(files::exists(path));
    EXPECT_FALSE(files::keepAside(path, t));  // nothing to keep
}

TEST(FilesPaths, JoinAndParent) {
    EXPECT_EQ(files::join("/a", "b"), "/a/b");
    EXPECT_EQ(files::join("/a/", "b"), "/a/b");
    EXPECT_EQ(files::parentDirectory("/a/b/c.json"), "/a/b");
    EXPECT_EQ(files::parentDirectory("/c.json"), "/");
    EXPECT_EQ(files::parentDirectory("c.json"), ".");
}

}  // namespace
}  // namespace quillon
