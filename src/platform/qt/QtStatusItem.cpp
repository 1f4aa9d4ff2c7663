/*
 * Turns a list of menu entries into a tray icon's context menu and redraws the icon when the
 * active state flips. Installing fills the menu, draws the icon for the current state and shows
 * it; clicks reach whatever activation handler is set at that moment.
 */
#include "platform/qt/QtStatusItem.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QPixmap>

namespace quillon::platform::qt_impl {

QtStatusItem::QtStatusItem(std::function<QImage(bool active)> image)
    : image_(std::move(image)), menu_(std::make_unique<QMenu>()), tray_(std::make_unique<QSystemTrayIcon>()) {
    tray_->setToolTip("Quillon");
    // Only a plain click opens the window; the context click opens the menu on its own.
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) && activation_)
            activation_();
    });
}

QtStatusItem::~QtStatusItem() {
    tray_->hide();
}

void QtStatusItem::fillMenu(const std::vector<StatusMenuEntry>& entries) {
    // Clearing deletes the actions the menu owns, and their connections with them, so a second
    // install leaves no old entries behind.
    menu_->clear();
    for (const auto& entry : entries) {
        if (entry.isSeparator()) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(QString::fromStdString(entry.title));
        action->setEnabled(entry.enabled);
        // A key equivalent of "q" becomes "Ctrl+q"; an empty one gets no shortcut.
        if (!entry.keyEquivalent.empty())
            action->setShortcut(QKeySequence(QString::fromStdString("Ctrl+" + entry.keyEquivalent)));
        // The callback is copied, so it outlives the entry list.
        if (entry.action) QObject::connect(action, &QAction::triggered, action, [run = entry.action] { run(); });
    }
}

bool QtStatusItem::install(std::vector<StatusMenuEntry> menu) {
    fillMenu(menu);
    // The menu goes on before the icon shows, so a status-notifier host sees it from the start.
    tray_->setContextMenu(menu_.get());
    tray_->setIcon(QIcon(QPixmap::fromImage(image_(active_))));
    tray_->show();
    // The icon is shown even when this is false; Qt adds it if a tray appears later.
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtStatusItem::setImageActive(bool active) {
    // Skips redrawing an unchanged look.
    if (active == active_) return;
    active_ = active;
    tray_->setIcon(QIcon(QPixmap::fromImage(image_(active_))));
}

void QtStatusItem::setActivationHandler(std::function<void()> handler) {
    activation_ = std::move(handler);
}

}  // namespace quillon::platform::qt_impl
