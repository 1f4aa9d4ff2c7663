#include "platform/qt/MainQueueHold.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <deque>

namespace quillon::platform::qt_impl {

namespace {

// Main thread only, like the queue's tasks themselves.
int holds = 0;
std::deque<Task> held;

void runHeld() {
    while (holds == 0 && !held.empty()) {
        Task task = std::move(held.front());
        held.pop_front();
        task();
    }
}

void postRunHeld() {
    if (auto* app = QCoreApplication::instance()) QMetaObject::invokeMethod(app, runHeld, Qt::QueuedConnection);
}

}  // namespace

MainQueueHold::MainQueueHold() {
    ++holds;
}

MainQueueHold::~MainQueueHold() {
    if (--holds == 0 && !held.empty()) postRunHeld();
}

void MainQueueHold::runOrHold(Task task) {
    // A task that comes due after the holds ended still waits for those held before it.
    if (holds > 0 || !held.empty()) {
        held.push_back(std::move(task));
        return;
    }
    task();
}

}  // namespace quillon::platform::qt_impl
