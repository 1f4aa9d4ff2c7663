#pragma once
// The program's icon in the desktop's status area (the tray) with its menu. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillon::platform {

struct StatusMenuEntry {
    std::string title;             // empty for a separator
    std::function<void()> action;  // runs on the main thread when the entry is chosen
    bool enabled = true;
    std::string keyEquivalent;  // a letter shown as Ctrl+<letter>; empty for none

    bool isSeparator() const { return title.empty(); }
    static StatusMenuEntry separator() { return {}; }
};

class StatusItem {
public:
    virtual ~StatusItem() = default;
    // Shows the icon (idle look) with `menu`, replacing an earlier menu; false when the desktop
    // has no status area now (the icon then appears once one turns up, where the desktop allows).
    virtual bool install(std::vector<StatusMenuEntry> menu) = 0;
    // The icon's look: active while a recording runs.
    virtual void setImageActive(bool active) = 0;
    // What a click on the icon itself does (the menu opens on its own).
    virtual void setActivationHandler(std::function<void()> handler) = 0;
};

// The process-wide StatusItem: installed once at start-up. Aborts when none was installed.
StatusItem& statusItem();
void setStatusItem(std::shared_ptr<StatusItem> instance);
bool hasStatusItem();

}  // namespace quillon::platform
