#include "platform/qt/QtMainQueue.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <memory>

namespace quillon::platform::qt_impl {

namespace {

// QTimer takes an int of milliseconds; longer waits are chained in steps of a day.
constexpr std::int64_t kLongestStep = 24 * 60 * 60 * 1000;

struct DelayedTask {
    std::shared_ptr<std::atomic<bool>> cancelled;
    MonoTime due;
    Task task;
};

// Arms a single-shot timer for what is left of the delay; on the main thread only.
void arm(QObject* context, std::shared_ptr<DelayedTask> delayed) {
    const auto left = std::chrono::duration_cast<Millis>(delayed->due - Clock::shared().now()).count();
    const int step = static_cast<int>(std::clamp<std::int64_t>(left, 0, kLongestStep));
    QTimer::singleShot(step, context, [context, delayed = std::move(delayed)]() mutable {
        if (delayed->cancelled->load()) return;
        if (Clock::shared().now() < delayed->due) {
            arm(context, std::move(delayed));
            return;
        }
        Task task = std::move(delayed->task);
        delayed.reset();
        task();
    });
}

}  // namespace

QtMainQueue::QtMainQueue() = default;
QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::post(Task task) {
    QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
}

ScheduledTask QtMainQueue::postAfter(Millis delay, Task task) {
    auto delayed = std::make_shared<DelayedTask>();
    delayed->cancelled = std::make_shared<std::atomic<bool>>(false);
    delayed->due = Clock::shared().now() + std::max(delay, Millis{0});
    delayed->task = std::move(task);
    ScheduledTask handle(delayed->cancelled);
    // QTimer needs the receiver's thread; from a worker, hop there first.
    if (isCurrent()) {
        arm(&context_, std::move(delayed));
    } else {
        QMetaObject::invokeMethod(
            &context_, [this, delayed = std::move(delayed)]() mutable { arm(&context_, std::move(delayed)); },
            Qt::QueuedConnection);
    }
    return handle;
}

bool QtMainQueue::isCurrent() const {
    return QThread::currentThread() == context_.thread();
}

}  // namespace quillon::platform::qt_impl
