#pragma once
// The desktop's own programs: which desktop runs, which programs are installed, and starting
// one of them (a settings panel, a sound mixer).
#include <memory>
#include <string>
#include <vector>

namespace quillon::platform {

class DesktopPrograms {
public:
    virtual ~DesktopPrograms() = default;
    // The names the running desktop goes by, most specific first ("ubuntu", "GNOME"); empty
    // when the session does not say.
    virtual std::vector<std::string> currentDesktops() = 0;
    // True when `program` is an executable file in one of the folders of PATH.
    virtual bool isInstalled(const std::string& program) = 0;
    // Starts `program` found on PATH with exactly `arguments`, as a process of its own that
    // outlives this one; never through a shell. False when it could not be started.
    virtual bool start(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

// The process-wide DesktopPrograms: installed once at start-up. Aborts when none was installed.
DesktopPrograms& desktopPrograms();
void setDesktopPrograms(std::shared_ptr<DesktopPrograms> instance);
bool hasDesktopPrograms();

}  // namespace quillon::platform
