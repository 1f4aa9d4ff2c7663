#pragma once
// The three permission rows that the settings page and the first-run guide both show: what
// each row reads from the permission monitor, its button and the note of the microphone.
#include <array>
#include <optional>
#include <string>

#include "hotkeys/PermissionMonitor.h"

namespace quillon {

enum class PermissionKind { microphone, accessibility, inputMonitoring };

struct PermissionRowState {
    PermissionKind kind = PermissionKind::microphone;
    std::string title;  // "麦克风", "辅助功能", "输入监控"
    bool granted = false;
    std::string buttonLabel;  // shown only while not granted
    // Where to go and what to turn on, while not granted and the button found no settings
    // program on this desktop to open.
    std::optional<std::string> guidance;
};

// The rows in the order they are shown. Key listening counts as granted only while the
// listener is healthy too.
std::array<PermissionRowState, 3> permissionRows(const PermissionMonitor& monitor);

// "继续" before the first answer, "已授权" when granted, otherwise "打开系统设置".
std::string microphoneButtonLabel(MicrophoneAuthorizationStatus status);
// Why the microphone cannot be used; nothing while it can or has not been asked yet.
std::optional<std::string> microphoneProblem(MicrophoneAuthorizationStatus status);

// What to enable and where, for a row whose settings this desktop has no known program for.
std::string settingsGuidance(PermissionKind kind);

// The row's stable name ("permission-microphone", ...), which the views give the row.
std::string permissionRowName(PermissionKind kind);

// Runs the row's request on the monitor.
void requestPermission(PermissionMonitor& monitor, PermissionKind kind);

}  // namespace quillon
