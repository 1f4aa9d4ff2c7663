#pragma once
// The program's name on the D-Bus session bus (the application id) with the standard
// org.freedesktop.Application object at the path derived from it, as desktops expect.
#include <memory>
#include <string>

#include "platform/ActivationChannel.h"

namespace quillon::platform::qt_impl {

class QtActivationChannel final : public ActivationChannel {
public:
    // `appId` is the bus name ("com.quillon.app"); needs the QApplication.
    explicit QtActivationChannel(std::string appId);
    ~QtActivationChannel() override;

    Claim claim(std::function<void()> onActivate) override;
    std::optional<std::string> holderExecutable() override;
    std::string ownExecutable() override;
    bool activateHolder() override;

    // "/com/quillon/app" for "com.quillon.app".
    static std::string objectPathFor(const std::string& appId);

private:
    class ApplicationObject;

    std::string appId_;
    std::unique_ptr<ApplicationObject> object_;
};

}  // namespace quillon::platform::qt_impl
