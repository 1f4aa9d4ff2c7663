#pragma once
// The status item as a tray icon (StatusNotifierItem where the desktop has a host, else the
// XEmbed tray) with a QMenu.
#include <QImage>
#include <QMenu>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

#include "platform/StatusItem.h"

namespace quillon::platform::qt_impl {

class QtStatusItem final : public StatusItem {
public:
    // `image` draws the icon for the idle (false) and active (true) looks. Needs the QApplication.
    explicit QtStatusItem(std::function<QImage(bool active)> image);
    ~QtStatusItem() override;

    bool install(std::vector<StatusMenuEntry> menu) override;
    void setImageActive(bool active) override;
    void setActivationHandler(std::function<void()> handler) override;

    // Tests: the menu shown.
    QMenu& menu() { return *menu_; }

private:
    void fillMenu(const std::vector<StatusMenuEntry>& entries);

    std::function<QImage(bool)> image_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::function<void()> activation_;
    bool active_ = false;
};

}  // namespace quillon::platform::qt_impl
