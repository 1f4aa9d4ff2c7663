#pragma once
// How the process ends while threads may still be running.
//
// OpenSSL's exit handler frees its global state and assumes no other thread runs; a thread
// that ends meanwhile runs OpenSSL's per-thread clean-up against the freed state (double
// frees, crashes in its locks). So OpenSSL gets no exit handler: the system reclaims its
// memory. And threads that end on their own never end while the process exits: the exit waits
// for those handed over to end, those that would end later stay waiting until the process is
// gone (all but the thread running the exit, which goes on with it), and idle pool workers stay
// parked.

namespace quillon {

// The first statement of every main (runMain below makes it so), before anything can use
// OpenSSL or start a thread.
void prepareProcessExit();

// Keeps the pool's workers from retiring, joins the threads that end on their own
// (EndingThreads) and closes their hand-over: from then on such a thread waits instead of
// ending. Runs as an exit handler; a main that returns calls it first, before any static
// object is destroyed: either way on the thread that runs the exit. Calling it again does no
// harm.
void settleThreadsForExit();

// A whole main that returns: prepareProcessExit(), then `body`, whose status it returns once the
// threads are settled. A main that ends only through exit() or _exit() prepares on its own.
int runMain(int argc, char** argv, int (*body)(int argc, char** argv));

}  // namespace quillon
