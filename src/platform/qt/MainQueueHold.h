#pragma once
// Holds the main queue's tasks while the main thread serves a nested event loop (the clipboard
// waiting for a target to ask for it in the middle of a delivery): a task that comes due meanwhile
// runs once the last hold ends, in the order the tasks came due, never inside the delivery.
#include "base/Dispatch.h"

namespace quillon::platform::qt_impl {

class MainQueueHold {
public:
    // Main thread only.
    MainQueueHold();
    ~MainQueueHold();
    MainQueueHold(const MainQueueHold&) = delete;
    MainQueueHold& operator=(const MainQueueHold&) = delete;

    // Runs a main-queue task now, or after the holds end and the tasks held before it have run.
    static void runOrHold(Task task);
};

}  // namespace quillon::platform::qt_impl
