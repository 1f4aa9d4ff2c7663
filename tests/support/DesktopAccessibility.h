#pragma once
// Switches the test session's accessibility on, as a user does once in the system settings:
// Qt applications started afterwards join the AT-SPI bus. Header-only: only the desktop test
// programs, which link GIO, include it.
#include <gio/gio.h>

#include "base/UniqueHandle.h"
#include "support/HangLimit.h"

namespace quillon::test {

inline bool setDesktopAccessibility(bool enabled) {
    UniqueCPtr<GDBusConnection, g_object_unref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) return false;
    UniqueCPtr<GVariant, g_variant_unref> reply(g_dbus_connection_call_sync(
        bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(enabled)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kHangLimitMs, nullptr, nullptr));
    return reply != nullptr;
}

inline bool enableDesktopAccessibility() {
    return setDesktopAccessibility(true);
}

}  // namespace quillon::test
