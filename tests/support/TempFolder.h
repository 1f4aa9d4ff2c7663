#pragma once
// A private (0700) folder made for one test, removed with everything in it when the owner goes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace quillon::test {

class TempFolder {
public:
    // `pattern` ends in "XXXXXX", which mkdtemp fills in; a failure fails the test.
    explicit TempFolder(std::string pattern) : path_(std::move(pattern)) {
        if (!::mkdtemp(path_.data())) {
            ADD_FAILURE() << "cannot make " << path_;
            path_.clear();
        }
    }
    ~TempFolder() {
        // A program that is still ending may remove its own files at the same moment.
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace quillon::test
