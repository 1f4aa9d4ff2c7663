/*
 * Runs tasks on the thread that owns context_, through that thread's Qt event loop. A delayed task
 * shares a flag with its Cancellable and reads it when the timer fires.
 */
#include "ui/QtMainQueue.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>

namespace quillon::ui {

QtMainQueue::QtMainQueue() = default;
QtMainQueue::~QtMainQueue() = default;

// Queued even when called on that same thread, so the task does not run inside post.
void QtMainQueue::post(Task task) {
    QMetaObject::invokeMethod(
        &context_, [t = std::move(task)] { t(); }, Qt::QueuedConnection);
}

Cancellable QtMainQueue::postAfter(Millis delay, Task task) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    Cancellable handle(flag);
    auto fire = [flag, t = std::move(task)] {
        if (!flag->load()) t();
    };
    // A negative delay counts as 0: -5 ms becomes 0 ms, still by way of the timer.
    const auto ms = static_cast<int>(std::max<Millis::rep>(0, delay.count()));
    // QTimer needs the receiver's thread; from a worker, hop there first.
    auto arm = [this, ms, fire = std::move(fire)]() mutable { QTimer::singleShot(ms, &context_, std::move(fire)); };
    if (isCurrent())
        arm();
    else
        QMetaObject::invokeMethod(&context_, std::move(arm), Qt::QueuedConnection);
    return handle;
}

bool QtMainQueue::isCurrent() const {
    return QThread::currentThread() == context_.thread();
}

}  // namespace quillon::ui
