#pragma once
// Finding an element by name on the test session's accessibility bus, as a screen reader does.
// Header-only: only the desktop test programs, which link libatspi, include it.
#include <atspi/atspi.h>

#include <string>

#include "base/UniqueHandle.h"

namespace quillon::test {

using AccessiblePtr = UniqueCPtr<AtspiAccessible, g_object_unref>;

// `node` or the first element below it called `name`; nothing when none is. Errors of single
// calls (an element going away while we look) only end that branch.
inline AccessiblePtr accessibleNamed(AtspiAccessible* node, const std::string& name, int depth = 0) {
    if (depth > 40) return nullptr;
    GError* error = nullptr;
    const UniqueCPtr<gchar, g_free> own(atspi_accessible_get_name(node, &error));
    g_clear_error(&error);
    if (own && name == own.get()) return AccessiblePtr(static_cast<AtspiAccessible*>(g_object_ref(node)));
    const int count = atspi_accessible_get_child_count(node, &error);
    if (error) {
        g_clear_error(&error);
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        const AccessiblePtr child(atspi_accessible_get_child_at_index(node, i, &error));
        g_clear_error(&error);
        if (!child) continue;
        if (auto found = accessibleNamed(child.get(), name, depth + 1)) return found;
    }
    return nullptr;
}

// The element called `name` in the accessibility tree of the application with process id `pid`.
inline AccessiblePtr applicationElement(int pid, const std::string& name) {
    if (atspi_init() > 1) return nullptr;
    const AccessiblePtr desktop(atspi_get_desktop(0));
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(desktop.get(), &error);
    g_clear_error(&error);
    for (int i = 0; i < count; ++i) {
        const AccessiblePtr app(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
        g_clear_error(&error);
        if (!app) continue;
        const int appPid = static_cast<int>(atspi_accessible_get_process_id(app.get(), &error));
        g_clear_error(&error);
        if (appPid != pid) continue;
        if (auto found = accessibleNamed(app.get(), name)) return found;
    }
    return nullptr;
}

}  // namespace quillon::test
