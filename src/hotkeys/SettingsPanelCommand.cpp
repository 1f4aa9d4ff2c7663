#include "hotkeys/SettingsPanelCommand.h"

#include <array>
#include <string_view>

#include "base/Text.h"

namespace quillon {

namespace {

struct DesktopPanels {
    std::string_view desktop;                                  // as XDG_CURRENT_DESKTOP names it, in lower case
    std::array<std::string_view, 2> programs;                  // the first one installed is used
    std::string_view microphone, accessibility, keyListening;  // the panel's argument
};

// GNOME's and KDE's own panels for sound input, accessibility and keyboard shortcuts. Plasma 5
// ships its settings program as systemsettings5.
constexpr std::array<DesktopPanels, 2> kDesktopPanels{{
    {"gnome", {"gnome-control-center", ""}, "sound", "universal-access", "keyboard"},
    {"kde", {"systemsettings", "systemsettings5"}, "kcm_pulseaudio", "kcm_access", "kcm_keys"},
}};

struct Mixer {
    std::string_view program;
    std::string_view argument;  // opens its input devices where it can
};
constexpr std::array<Mixer, 2> kMixers{{{"pavucontrol", "--tab=4"}, {"pavucontrol-qt", ""}}};

std::string_view panelArgument(const DesktopPanels& panels, PermissionSettingsPage page) {
    switch (page) {
        case PermissionSettingsPage::microphone: return panels.microphone;
        case PermissionSettingsPage::accessibility: return panels.accessibility;
        case PermissionSettingsPage::keyListening: return panels.keyListening;
    }
    return {};
}

std::optional<SettingsPanelCommand> desktopPanel(PermissionSettingsPage page, platform::DesktopPrograms& programs) {
    for (const std::string& name : programs.currentDesktops()) {
        const std::string desktop = text::lowercased(name);
        for (const auto& panels : kDesktopPanels) {
            if (desktop != panels.desktop) continue;
            for (std::string_view program : panels.programs)
                if (!program.empty() && programs.isInstalled(std::string(program)))
                    return SettingsPanelCommand{std::string(program), {std::string(panelArgument(panels, page))}};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<SettingsPanelCommand> SettingsPanelCommand::forPage(PermissionSettingsPage page,
                                                                  platform::DesktopPrograms& programs) {
    if (auto panel = desktopPanel(page, programs)) return panel;
    // Any desktop: a sound mixer shows whether an input device is there and lets one be chosen.
    if (page != PermissionSettingsPage::microphone) return std::nullopt;
    for (const auto& mixer : kMixers) {
        if (!programs.isInstalled(std::string(mixer.program))) continue;
        SettingsPanelCommand command{std::string(mixer.program), {}};
        if (!mixer.argument.empty()) command.arguments.emplace_back(mixer.argument);
        return command;
    }
    return std::nullopt;
}

}  // namespace quillon
