/*
 * Fills the table of start-up callbacks with small lambdas that forward to the shared instances.
 * Most look their instance up when called, so building the table does not start the listener, the
 * warm pool or the timer. The three timer callbacks share one holder, which makes the memory jobs
 * on the first start. `terminate` is left empty here.
 */
#include "app/LaunchServices.h"

#include <memory>

#include "app/MemoryJobs.h"
#include "backend/AuthStore.h"
#include "backend/BackendLLMClient.h"
#include "base/AllocatorTuning.h"
#include "hotkeys/PermissionMonitor.h"
#include "hotkeys/ShortcutConfigurationStore.h"
#include "hotkeys/UnifiedHotkeyRuntime.h"
#include "speech/BackendASRWarmPool.h"
#include "storage/ConfigStore.h"
#include "termmemory/DictionaryStore.h"

namespace quillon {

namespace {

// The memory jobs are made at their first start, with the backend client they ask.
struct MemoryJobsHolder {
    // Null until the first start; the stop and the query read it directly so as not to create the
    // jobs.
    std::unique_ptr<MemoryJobs> jobs;

    // There is no lock, so calls must not overlap. The configuration is passed as a function,
    // which reads the store anew at each call.
    MemoryJobs& get() {
        if (!jobs) {
            jobs = std::make_unique<MemoryJobs>(MemoryJobs::Dependencies{
                [] { return ConfigStore::shared().cfg(); }, BackendLLMClient::sharedPtr(), handleBackendSessionExpiry});
        }
        return *jobs;
    }
};

}  // namespace

LaunchServices LaunchServices::live() {
    LaunchServices s;
    s.setShortcutActionHandler = [](std::function<void(ShortcutAction)> handler) {
        UnifiedHotkeyRuntime::shared()->setOnAction(std::move(handler));
    };
    s.setShortcutActivator = [](ShortcutActivator activator) {
        ShortcutConfigurationStore::shared().setRuntimeActivator(std::move(activator));
    };
    s.storedShortcuts = [] { return ShortcutConfigurationStore::shared().configuration().get(); };
    s.activateShortcuts = [](const ShortcutConfiguration& c) { return UnifiedHotkeyRuntime::shared()->activate(c); };
    s.startPermissionMonitor = [] { PermissionMonitor::shared()->start(); };

    s.pruneIneligibleAutoTerms = [] { DictionaryStore::shared().pruneIneligibleAutoTerms(); };
    s.subscribeHotwords = [](std::function<void()> handler) {
        // The published word list is dropped: the handler learns only that something changed.
        return DictionaryStore::shared().words.subscribe(
            [handler = std::move(handler)](const std::vector<Hotword>&) { handler(); });
    };
    s.refreshPublishedCatalog = [] { DictionaryStore::shared().refreshPublishedCatalogIfNeeded(); };

    s.prewarmLanguageModel = [] { BackendLLMClient::shared().prewarm(); };
    s.checkLanguageModelHealth = [] { BackendLLMClient::shared().checkHealth(); };
    s.enableWarmPool = [] { BackendASRWarmPool::shared()->enable(); };
    s.prepareWarmPool = [] { BackendASRWarmPool::shared()->prepareIfNeeded(); };
    s.disableWarmPool = [] { BackendASRWarmPool::shared()->disable(); };

    // Shared ownership keeps the jobs alive as long as any copy of these callbacks exists, and
    // copies of the table act on the same timer.
    auto holder = std::make_shared<MemoryJobsHolder>();
    s.startKnowledgeTimer = [holder] { holder->get().startKnowledgeTimer(); };
    // Stopping before any start does nothing.
    s.stopKnowledgeTimer = [holder] {
        if (holder->jobs) holder->jobs->stopKnowledgeTimer();
    };
    s.hasKnowledgeTimer = [holder] { return holder->jobs && holder->jobs->hasKnowledgeTimer(); };
    // The qualifier is needed: inside this member function the plain name would find the field
    // instead of the free function.
    s.returnFreedMemory = [] { quillon::returnFreedMemory(); };
    return s;
}

}  // namespace quillon
