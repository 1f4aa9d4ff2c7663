#include <gtest/gtest.h>

#include <clocale>

#include "base/ProcessExit.h"

namespace {

int runTests(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    // Death tests fork; "threadsafe" re-executes the binary so worker threads don't leak into the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace

int main(int argc, char** argv) {
    // As in the program: the exit is prepared before any test uses OpenSSL or starts a thread,
    // and threads a test left ending finish before any static object goes.
    return quillon::runMain(argc, argv, runTests);
}
