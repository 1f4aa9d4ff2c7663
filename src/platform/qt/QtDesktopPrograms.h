#pragma once
// The desktop named by XDG_CURRENT_DESKTOP, programs looked up on PATH, started detached by
// QProcess with an argument list (no shell).
#include "platform/DesktopPrograms.h"

namespace quillon::platform::qt_impl {

class QtDesktopPrograms final : public DesktopPrograms {
public:
    std::vector<std::string> currentDesktops() override;
    bool isInstalled(const std::string& program) override;
    bool start(const std::string& program, const std::vector<std::string>& arguments) override;
};

}  // namespace quillon::platform::qt_impl
