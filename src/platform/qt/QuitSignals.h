#pragma once
// SIGTERM, SIGINT and SIGHUP end the program through its ordinary quit path (the one the
// menu takes), so that pending saves are written: the signals are blocked in every thread
// and read from a signalfd by the Qt event loop, which then quits the application. A quit signal
// the program was started with ignored (nohup) stays ignored for its whole life.
#include <QObject>
#include <QSocketNotifier>
#include <memory>

#include "base/UniqueHandle.h"

namespace quillon::platform::qt_impl {

// Blocks the quit signals in the calling thread and every thread it starts later. Call it
// first thing in main, before any thread exists.
void blockQuitSignals();

class QuitSignals final : public QObject {
public:
    // Quits the running QCoreApplication when a quit signal arrives. Needs
    // blockQuitSignals() to have run first; without a signalfd it does nothing.
    QuitSignals();
    ~QuitSignals() override;

private:
    void readSignal();

    UniqueFd fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quillon::platform::qt_impl
