#pragma once
// What start-up, sign-in, sign-out and quit reach outside the session core: the shortcut
// listener and store, the permission monitor, the term memory, the backend warm-up and the
// background memory jobs. Each is replaceable, so that the whole launch runs on the simulated
// desktop; `LaunchServices::live()` wires the shared instances, made on first use.
#include <functional>

#include "base/Observable.h"
#include "hotkeys/ShortcutConfiguration.h"

namespace quillon {

struct LaunchServices {
    using ShortcutActivator = std::function<bool(const ShortcutConfiguration&)>;

    // --- shortcuts and permissions ---
    std::function<void(std::function<void(ShortcutAction)> handler)> setShortcutActionHandler;
    std::function<void(ShortcutActivator activator)> setShortcutActivator;
    // The pair the shortcut store holds.
    std::function<ShortcutConfiguration()> storedShortcuts;
    // Validates both bindings against each other, puts them in force and starts the listener;
    // false when a binding is refused or the listener does not run.
    ShortcutActivator activateShortcuts;
    std::function<void()> startPermissionMonitor;

    // --- term memory ---
    std::function<void()> pruneIneligibleAutoTerms;
    // `handler` hears every published change of the dictionary's word list.
    std::function<Subscription(std::function<void()> handler)> subscribeHotwords;
    std::function<void()> refreshPublishedCatalog;

    // --- backend warm-up (each returns at once; the work runs on its own queues) ---
    std::function<void()> prewarmLanguageModel;
    std::function<void()> checkLanguageModelHealth;
    std::function<void()> enableWarmPool;
    std::function<void()> prepareWarmPool;
    std::function<void()> disableWarmPool;

    // --- background memory jobs (first run 20 s after the start, then every 600 s) ---
    std::function<void()> startKnowledgeTimer;
    std::function<void()> stopKnowledgeTimer;
    std::function<bool()> hasKnowledgeTimer;

    // --- the process ---
    // Gives the heap's free memory back to the system; runs on the warm-up tick while idle.
    std::function<void()> returnFreedMemory;
    // Leaves the event loop through the quit path; empty where there is no loop to leave.
    std::function<void()> terminate;

    static LaunchServices live();
};

}  // namespace quillon
