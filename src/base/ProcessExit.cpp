#include "base/ProcessExit.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/Dispatch.h"
#include "base/EndingThreads.h"

namespace quillon {

namespace {
// The process that set up the exit. A copy made with fork() that calls exit() inherits the
// handler and the lists, but none of the threads in them.
pid_t preparedProcess = 0;
}  // namespace

void prepareProcessExit() {
    preparedProcess = ::getpid();
    // Only the first initialisation decides whether OpenSSL installs its exit handler, and
    // libssl's initialisation goes through this one, so TLS is covered too.
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1)
        std::fprintf(stderr, "quillon: OpenSSL could not be initialised\n");
    std::atexit(settleThreadsForExit);
}

void settleThreadsForExit() {
    if (::getpid() != preparedProcess) return;
    // In this order: a worker retires by handing itself over while it holds the pool's lock,
    // and once the hand-over is closed it would keep that lock for good.
    GlobalQueue::keepWorkers();
    EndingThreads::joinAllAndClose();
}

int runMain(int argc, char** argv, int (*body)(int argc, char** argv)) {
    prepareProcessExit();
    const int status = body(argc, argv);
    // Before any static object goes: threads the body left ending finish first.
    settleThreadsForExit();
    return status;
}

}  // namespace quillon
