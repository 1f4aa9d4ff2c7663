#pragma once
// Which program of the running desktop opens the settings a permission row points to: the
// GNOME and KDE settings panels, or else the sound mixer the system has for the microphone.
#include <optional>
#include <string>
#include <vector>

#include "platform/DesktopPrograms.h"

namespace quillon {

// The desktop settings pages the permission monitor can open.
enum class PermissionSettingsPage { microphone, accessibility, keyListening };

struct SettingsPanelCommand {
    std::string program;  // a bare name, found on PATH
    std::vector<std::string> arguments;
    bool operator==(const SettingsPanelCommand&) const = default;

    // The command opening `page` on the desktop `programs` describes; nothing when this
    // desktop has no known panel for it installed.
    static std::optional<SettingsPanelCommand> forPage(PermissionSettingsPage page,
                                                       platform::DesktopPrograms& programs);
};

}  // namespace quillon
