#include "feedback/widgets/DesktopMotion.h"

// GLib's headers go into a file of their own: they clash with Qt's keyword macros.
#include <gio/gio.h>

#include "base/UniqueHandle.h"

namespace quillon::feedback::widgets {

namespace {

using SettingsPtr = UniqueCPtr<GSettings, g_object_unref>;

// The GNOME interface settings (also set by other desktops through dconf), or none.
GSettings* interfaceSettings() {
    static const SettingsPtr settings = []() -> SettingsPtr {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (!source) return nullptr;
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
        if (!schema) return nullptr;
        const bool hasKey = g_settings_schema_has_key(schema, "enable-animations");
        g_settings_schema_unref(schema);
        if (!hasKey) return nullptr;
        return SettingsPtr(g_settings_new("org.gnome.desktop.interface"));
    }();
    return settings.get();
}

}  // namespace

bool desktopAsksForReducedMotion() {
    GSettings* settings = interfaceSettings();
    return settings && !g_settings_get_boolean(settings, "enable-animations");
}

}  // namespace quillon::feedback::widgets
