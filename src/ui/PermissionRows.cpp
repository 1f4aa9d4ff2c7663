#include "ui/PermissionRows.h"

namespace quillon {

std::array<PermissionRowState, 3> permissionRows(const PermissionMonitor& monitor) {
    const bool listening = monitor.inputMonitoringAuthorized().get() && monitor.shortcutListenerHealthy().get();
    return {{
        {PermissionKind::microphone, "麦克风", monitor.microphoneAuthorized().get(),
         microphoneButtonLabel(monitor.microphoneAuthorizationStatus().get())},
        {PermissionKind::accessibility, "辅助功能", monitor.accessibilityAuthorized().get(), "去授权"},
        {PermissionKind::inputMonitoring, "输入监控", listening, "去授权"},
    }};
}

std::string microphoneButtonLabel(MicrophoneAuthorizationStatus status) {
    switch (status) {
        case MicrophoneAuthorizationStatus::notDetermined: return "继续";
        case MicrophoneAuthorizationStatus::authorized: return "已授权";
        case MicrophoneAuthorizationStatus::restricted:
        case MicrophoneAuthorizationStatus::denied: break;
    }
    return "打开系统设置";
}

std::optional<std::string> microphoneProblem(MicrophoneAuthorizationStatus status) {
    switch (status) {
        case MicrophoneAuthorizationStatus::restricted:
            return "麦克风被系统策略限制，请联系设备管理员或检查“屏幕使用时间”设置。";
        case MicrophoneAuthorizationStatus::denied:
            return "麦克风权限已被拒绝，请在系统设置中允许 Quillon 使用麦克风。";
        case MicrophoneAuthorizationStatus::notDetermined:
        case MicrophoneAuthorizationStatus::authorized: return std::nullopt;
    }
    return "无法读取麦克风权限，请打开系统设置检查。";
}

std::string permissionRowName(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::microphone: return "permission-microphone";
        case PermissionKind::accessibility: return "permission-accessibility";
        case PermissionKind::inputMonitoring: return "permission-inputMonitoring";
    }
    return "permission";
}

void requestPermission(PermissionMonitor& monitor, PermissionKind kind) {
    switch (kind) {
        case PermissionKind::microphone: monitor.requestMicrophone(); return;
        case PermissionKind::accessibility: monitor.requestAccessibility(); return;
        case PermissionKind::inputMonitoring: monitor.requestInputMonitoring(); return;
    }
}

}  // namespace quillon
