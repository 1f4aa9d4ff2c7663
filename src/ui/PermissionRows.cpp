/*
 * Turns the permission monitor's current values into three row states and carries a row's button
 * press back to the monitor. permissionRows reads the values at the moment of the call and keeps
 * nothing, so a caller has to ask again after the monitor changes. The other functions map a
 * permission kind or a microphone status to a page, a text or a request.
 */
#include "ui/PermissionRows.h"

namespace quillon {

namespace {

// inputMonitoring leaves the switch to reach the last return, so a value outside the enumeration
// gets the key listening page too and a page is always returned.
PermissionSettingsPage settingsPageOf(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::microphone: return PermissionSettingsPage::microphone;
        case PermissionKind::accessibility: return PermissionSettingsPage::accessibility;
        case PermissionKind::inputMonitoring: break;
    }
    return PermissionSettingsPage::keyListening;
}

}  // namespace

std::array<PermissionRowState, 3> permissionRows(const PermissionMonitor& monitor) {
    // Authorized but with an unhealthy listener gives false here, so that row shows its button
    // again and can get guidance.
    const bool listening = monitor.inputMonitoringAuthorized().get() && monitor.shortcutListenerHealthy().get();
    std::array<PermissionRowState, 3> rows{{
        {PermissionKind::microphone, "麦克风", monitor.microphoneAuthorized().get(),
         microphoneButtonLabel(monitor.microphoneAuthorizationStatus().get()), std::nullopt},
        {PermissionKind::accessibility, "辅助功能", monitor.accessibilityAuthorized().get(), "去授权", std::nullopt},
        {PermissionKind::inputMonitoring, "输入监控", listening, "去授权", std::nullopt},
    }};
    // The three kinds map to three different pages, so at most one row gets guidance. Testing
    // granted first drops the text once the permission arrives, even if the monitor still names
    // that page.
    const auto withoutPanel = monitor.settingsPageWithoutPanel().get();
    for (auto& row : rows)
        if (!row.granted && withoutPanel == settingsPageOf(row.kind)) row.guidance = settingsGuidance(row.kind);
    return rows;
}

std::string settingsGuidance(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::microphone:
            return "没有找到本桌面的声音设置程序。请确认声音服务（PulseAudio 或 PipeWire）正在运行，"
                   "并在系统的声音设置（或 pavucontrol）的“输入设备”中接好并选中麦克风。";
        case PermissionKind::accessibility:
            return "没有找到本桌面的辅助功能设置。请在桌面设置的“辅助功能”中打开辅助技术，"
                   "让应用开启工具包辅助功能（toolkit accessibility；GNOME 可运行 gsettings set "
                   "org.gnome.desktop.interface toolkit-accessibility true），然后重新打开要输入文字的应用。";
        case PermissionKind::inputMonitoring: break;
    }
    return "没有找到本桌面的键盘设置。全局快捷键要在 X11 会话中收听按键：请在登录界面选择 X11 会话"
           "（例如“GNOME on Xorg”或“Plasma (X11)”），重新登录后再打开 Quillon。";
}

// The four statuses that the button cannot solve by asking share the last label.
std::string microphoneButtonLabel(MicrophoneAuthorizationStatus status) {
    switch (status) {
        case MicrophoneAuthorizationStatus::notDetermined: return "继续";
        case MicrophoneAuthorizationStatus::authorized: return "已授权";
        case MicrophoneAuthorizationStatus::restricted:
        case MicrophoneAuthorizationStatus::denied:
        case MicrophoneAuthorizationStatus::noSoundServer:
        case MicrophoneAuthorizationStatus::noMicrophone: break;
    }
    return "打开系统设置";
}

// Authorized and not yet asked both give nothing, so a caller that must tell them apart has to
// look at the status itself.
std::optional<std::string> microphoneProblem(MicrophoneAuthorizationStatus status) {
    switch (status) {
        case MicrophoneAuthorizationStatus::restricted:
            return "麦克风被系统策略限制，请联系设备管理员或检查“屏幕使用时间”设置。";
        case MicrophoneAuthorizationStatus::denied:
            return "麦克风权限已被拒绝，请在系统设置中允许 Quillon 使用麦克风。";
        case MicrophoneAuthorizationStatus::noSoundServer:
            return "没有找到正在运行的声音服务（PulseAudio 或 PipeWire），无法使用麦克风。请启动声音服务，"
                   "这一项会自动更新。";
        case MicrophoneAuthorizationStatus::noMicrophone:
            return "声音服务中没有可以录音的麦克风。请接上麦克风，并在系统的声音设置中把它选为输入设备。";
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
    // Reached only by a value that is none of the three kinds.
    return "permission";
}

// Nothing is returned: the outcome shows in the monitor's values, which the next permissionRows
// call reads.
void requestPermission(PermissionMonitor& monitor, PermissionKind kind) {
    switch (kind) {
        case PermissionKind::microphone: monitor.requestMicrophone(); return;
        case PermissionKind::accessibility: monitor.requestAccessibility(); return;
        case PermissionKind::inputMonitoring: monitor.requestInputMonitoring(); return;
    }
}

}  // namespace quillon
