// The other-instance check that runs before every session, against this machine's live
// process table.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/ProgramEntry.h"
#include "platform/Workspace.h"
#include "platform/linux/ProcWorkspace.h"

namespace {

// Times two readings of the live process table: the instance check, which goes through the shared
// workspace installed here, and a complete listing, made on a workspace object of its own.
void BM_IsAnotherInstanceRunning(benchmark::State& state) {
    quillon::platform::setWorkspace(std::make_shared<quillon::platform::linux_impl::ProcWorkspace>());
    // Counted once ahead of the loop, so the listing behind this counter stays out of the measured
    // time.
    std::size_t processes = quillon::platform::workspace().runningApplications().size();
    for (auto _ : state) benchmark::DoNotOptimize(quillon::isAnotherInstanceRunning());
    state.counters["processes"] = static_cast<double>(processes);
}
BENCHMARK(BM_IsAnotherInstanceRunning)->Unit(benchmark::kMicrosecond);

void BM_FullProcessListing(benchmark::State& state) {
    quillon::platform::linux_impl::ProcWorkspace ws;
    for (auto _ : state) benchmark::DoNotOptimize(ws.runningApplications());
}
BENCHMARK(BM_FullProcessListing)->Unit(benchmark::kMicrosecond);

}  // namespace
