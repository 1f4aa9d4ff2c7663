#pragma once
// Tells whether anything opened one file since the watch began (inotify): a test's way to show
// that a path named in untrusted text was never read.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>

#include "base/UniqueHandle.h"

namespace quillon::test {

class OpenWatch {
public:
    explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd_.get(), 0);
        EXPECT_GE(::inotify_add_watch(fd_.get(), path.c_str(), IN_OPEN | IN_ACCESS), 0) << path;
    }

    // True when an open or a read of the file was reported since the watch began.
    bool opened() {
        alignas(inotify_event) char buffer[4096];
        while (::read(fd_.get(), buffer, sizeof buffer) > 0) seen_ = true;
        return seen_;
    }

private:
    UniqueFd fd_;
    bool seen_ = false;
};

}  // namespace quillon::test
