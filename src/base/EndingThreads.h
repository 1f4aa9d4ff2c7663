#pragma once
// Threads that end on their own, with nobody left to join them: a serial queue destroyed by one
// of its own tasks, a worker leaving the pool. Detached, such a thread can still be ending while
// the process exits, running its thread-local clean-up (OpenSSL's among it) beside the exit's
// own. Handed over here it is joined instead: soon after its work is done, or at the latest
// before the process exits (see ProcessExit.h).
#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>

namespace quillon {

class EndingThreads {
public:
    // Takes over `thread`, whose work is done once `finished` holds (it then only returns).
    // Joins the threads handed over earlier whose work is done.
    // Once the exit has closed the hand-over (joinAllAndClose), nobody would join `thread`
    // later: a thread handing itself over then never returns from here, and the process ends
    // around it, unless it is the thread running the exit, which returns and goes on with the
    // exit; one handed over by another thread is joined before this returns.
    static void adopt(std::thread thread, std::shared_ptr<const std::atomic<bool>> finished);
    // Joins every thread handed over, waiting for those still at work and for those handed
    // over meanwhile. A thread calling it skips itself.
    static void joinAll();
    // The exit's join, on the thread running the exit: closes the hand-over for good, then
    // joins as joinAll() does.
    static void joinAllAndClose();
    // Threads handed over and not joined yet, those kept from ending included (tests).
    static std::size_t count();
};

}  // namespace quillon
