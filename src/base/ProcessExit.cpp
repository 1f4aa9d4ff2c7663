#include "base/ProcessExit.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>

#include "base/Dispatch.h"
#include "base/EndingThreads.h"

namespace quillon {

void prepareProcessExit() {
    // Only the first initialisation decides whether OpenSSL installs its exit handler, and
    // libssl's initialisation goes through this one, so TLS is covered too.
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1)
        std::fprintf(stderr, "quillon: OpenSSL could not be initialised\n");
    std::atexit(settleThreadsForExit);
}

void settleThreadsForExit() {
    GlobalQueue::keepWorkers();
    EndingThreads::joinAll();
}

}  // namespace quillon
