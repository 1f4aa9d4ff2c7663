#pragma once
// SIGTERM, SIGINT and SIGHUP end the program through its ordinary quit path (the one the
// menu takes), so that pending saves are written: the signals are blocked in every thread and
// read from a signalfd by a thread of their own, which hands the quit to the Qt event loop. A
// quit signal the program was started with ignored (nohup) stays ignored for its whole life.
//
// The start runs on the main thread and can hold it for long: the accessibility bus, the session
// bus and the keyring are asked synchronously, each with timeouts of up to 25 s, and an X
// request has none. A quit that arrives then is still read at once: the rest of the start is
// skipped, and should the quit path not end the process within kQuitGrace, the process ends
// there, once no file is being written.
#include <QObject>
#include <QSocketNotifier>
#include <chrono>
#include <memory>

#include "base/UniqueHandle.h"

namespace quillon::platform::qt_impl {

// How long the quit path has, from the quit signal on, before the process ends without it.
constexpr std::chrono::seconds kQuitGrace{5};

// Blocks the quit signals in the calling thread and every thread it starts later. Call it
// first thing in main, before any thread exists.
void blockQuitSignals();

// Starts the thread that reads the quit signals (later calls do nothing). Needs
// blockQuitSignals() to have run first; without a signalfd the quit signals stay unread.
void watchQuitSignals();

// Whether a quit signal has arrived.
bool quitSignalReceived();

class QuitSignals final : public QObject {
public:
    // Quits the running QCoreApplication when a quit signal arrives, or once its loop runs when
    // one came earlier. Needs watchQuitSignals() to have run first.
    QuitSignals();
    ~QuitSignals() override;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quillon::platform::qt_impl
