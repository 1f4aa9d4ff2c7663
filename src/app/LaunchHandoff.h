#pragma once
// One running copy per installation and desktop session. A launch while a copy of the same
// installation runs asks that copy to show its main window and ends at once; the running copy
// takes such a request as the desktop asking for the program again. A copy of another
// installation is left running beside it (the shortcuts then say another copy is running).
#include <functional>
#include <memory>

#include "platform/ActivationChannel.h"

namespace quillon {

class LaunchHandoff {
public:
    enum class Outcome {
        runHere,     // this process is the program: carry on starting
        handedOver,  // the running copy shows itself: end this process with success
    };

    explicit LaunchHandoff(std::shared_ptr<platform::ActivationChannel> channel);

    // Main thread, before anything of the program is set up.
    Outcome claimOrHandOver();
    // Main thread: what a later launch's request does here (show the main window). Requests
    // that come before it is set are dropped: the launch still under way shows the window anyway.
    void setReopenHandler(std::function<void()> handler);

private:
    std::shared_ptr<platform::ActivationChannel> channel_;
    std::shared_ptr<std::function<void()>> reopen_;
};

}  // namespace quillon
