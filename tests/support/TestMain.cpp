#include <gtest/gtest.h>

#include <clocale>

#include "base/ProcessExit.h"

int main(int argc, char** argv) {
    // Before any test uses OpenSSL or starts a thread, as in the program.
    quillon::prepareProcessExit();
    std::setlocale(LC_ALL, "C.UTF-8");
    // Death tests fork; "threadsafe" re-executes the binary so worker threads don't leak into the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Before any static object goes: threads a test left ending finish first.
    quillon::settleThreadsForExit();
    return result;
}
