/*
 * Turns a window class into the identity the rules compare against. Both parts of the class are
 * folded to lower case and looked up in a fixed table; without a match the original spelling is
 * kept. The application record combines that identifier with the process id and a display name.
 */
#include "platform/linux/LinuxAppIdentity.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>


namespace quillon::platform::linux_impl {

namespace {

// Linux window classes (lower case) playing the part of an application the rules name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kNamedApplications{{
    {"epiphany", "com.apple.Safari"},  // the WebKit browser of the Linux desktop
    {"org.gnome.epiphany", "com.apple.Safari"},
    {"superagent", "com.orvane.superagent"},
    {"codex", "com.openai.codex"},
    {"wechat", "com.tencent.xinWeChat"},
    {"wxwork", "com.tencent.WeWorkMac"},
    {"wecom", "com.tencent.WeWorkMac"},
    {"google-chrome", "com.google.Chrome"},
    {"quillon", "com.quillon.app"},
    {"quillon-ime-host", "wqn.mcydsks.obbbsko.wpavwylip"},
}};

std::string lower(std::string s) {
    // Taking the character as unsigned matters: tolower is undefined for negative values, which
    // bytes outside ASCII can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

std::string LinuxAppIdentity::bundleIdentifier(const std::string& instance, const std::string& wmClass) {
    // The instance is tried against the whole table before the class, so it wins if both match.
    for (const auto& name : {lower(instance), lower(wmClass)})
        for (const auto& [linuxName, id] : kNamedApplications)
            if (name == linuxName) return std::string(id);
    return instance.empty() ? wmClass : instance;
}

RunningApplication LinuxAppIdentity::application(std::int32_t pid, const std::string& instance,
                                                 const std::string& wmClass) {
    RunningApplication app;
    app.pid = pid;
    const auto id = bundleIdentifier(instance, wmClass);
    if (!id.empty()) app.bundleIdentifier = id;
    // The name prefers the class, the identifier the instance: "editor" and "Editor" give
    // identifier "editor" and name "Editor".
    app.name = wmClass.empty() ? instance : wmClass;
    return app;
}

}  // namespace quillon::platform::linux_impl
