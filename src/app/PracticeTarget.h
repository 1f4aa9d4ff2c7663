#pragma once
// The first-run guide practises dictation inside this program's own window, where delivery
// refuses our own process as a target. While the guide's practice step is open it installs a
// sink here, and a dictation aimed at our own window is handed to that sink in-process.
// Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/Observable.h"
#include "delivery/TargetSnapshot.h"

namespace quillon {

class PracticeTarget {
public:
    using Sink = std::function<void(const std::string& text)>;

    // The sink receives committed dictation text until the returned subscription ends. A later
    // install replaces an earlier one.
    [[nodiscard]] static Subscription install(Sink sink);
    static bool installed();

    // Hands `text` to the sink when one is installed and the session aimed at this process:
    // its target belongs to our process (`ownPID`), or, without a target, our window is in
    // front. True when the sink took the text.
    static bool take(const std::string& text, const std::optional<Injector::TargetSnapshot>& target,
                     const std::function<std::int32_t()>& ownPID);
};

}  // namespace quillon
