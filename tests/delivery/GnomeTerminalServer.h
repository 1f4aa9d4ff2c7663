#pragma once
// The argv that starts GNOME Terminal as a server of its own with one window running a command.
#include <string>
#include <vector>

namespace quillon::test {

// GNOME Terminal's windows belong to its server, which the session bus would start and keep:
// this one is a server of its own under the bus name `appId`, and the program started is that
// server, so its windows carry this process id and go with it. Its window opens once the server
// holds the name and runs `/bin/sh -c command arg0`.
inline std::vector<std::string> gnomeTerminalServerArgv(const std::string& appId, const std::string& command,
                                                        const std::string& arg0) {
    const std::string opens =
        "until gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus "
        "-m org.freedesktop.DBus.NameHasOwner \"$1\" | grep -q true; do sleep 0.05; done; "
        "exec gnome-terminal --app-id \"$1\" -- /bin/sh -c \"$2\" \"$0\"";
    const std::string server = "(" + opens + ") & exec /usr/libexec/gnome-terminal-server --app-id \"$1\"";
    return {"/bin/sh", "-c", server, arg0, appId, command};
}

}  // namespace quillon::test
