#pragma once
// The main queue of the GUI program: Qt's event loop on the application's thread.
#include <QObject>

#include "base/Dispatch.h"

namespace quillon::platform::qt_impl {

class QtMainQueue final : public MainQueue {
public:
    // Must be created on the thread that runs the QApplication.
    QtMainQueue();
    ~QtMainQueue() override;
    void post(Task task) override;
    ScheduledTask postAfter(Millis delay, Task task) override;
    bool isCurrent() const override;
    const Clock& clock() const override { return Clock::shared(); }

private:
    // Receiver of the queued calls; deleting it drops everything still queued.
    QObject context_;
};

}  // namespace quillon::platform::qt_impl
