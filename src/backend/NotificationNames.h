#pragma once
// The names of the notifications the sign-in, the session core and the main window exchange.
// All are posted on the default centre.
#include <string>

namespace quillon::NotificationName {

inline const std::string authWillLogout = "quillon.auth.willLogout";
inline const std::string authDidLogin = "quillon.auth.didLogin";
inline const std::string navigationShortcutSettings = "quillon.navigation.shortcutSettings";
inline const std::string sessionDidStart = "quillon.session.didStart";
inline const std::string sessionDidCommit = "quillon.session.didCommit";

}  // namespace quillon::NotificationName
