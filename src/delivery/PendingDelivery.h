#pragma once
// A delivery that waits on the main queue for its target before the paste keys go out (GNOME
// Terminal asks a new clipboard owner for its types first). The main queue resumes it once the
// target has asked or the wait's limit has passed; whoever holds this handle can end it first.
#include <memory>
#include <utility>

namespace quillon::Injector {

class PendingDelivery {
public:
    // The waiting part of a delivery; it lives as long as the wait it is in.
    class Step {
    public:
        virtual ~Step() = default;
        virtual bool waiting() const = 0;
        virtual void abandon() = 0;
    };

    // A delivery that did not wait: it finished before it returned.
    PendingDelivery() = default;
    explicit PendingDelivery(std::weak_ptr<Step> step) : step_(std::move(step)) {}

    // True while the delivery waits: its completion has not been told yet.
    bool waiting() const {
        const auto step = step_.lock();
        return step && step->waiting();
    }
    // Ends a delivery that still waits (the program quits): no key goes out, the user's saved
    // clipboard comes back while the clipboard still holds the text, and the delivery's completion
    // is told before this returns. Nothing once the delivery has finished.
    void abandon() {
        if (const auto step = step_.lock()) step->abandon();
    }

private:
    std::weak_ptr<Step> step_;
};

}  // namespace quillon::Injector
