// A minimal status-notifier host for the desktop tests, where openbox has no tray: it owns
// org.kde.StatusNotifierWatcher on the session bus and prints "ready"; for each item that
// registers it prints "item <service>", then the item's menu read over com.canonical.dbusmenu
// ("menu <label>" per entry, "menu ---" per separator) and "menu-end".
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <thread>

#include "base/ProcessExit.h"
#include "support/HangLimit.h"

namespace {

const QString kWatcherService = "org.kde.StatusNotifierWatcher";
const QString kWatcherPath = "/StatusNotifierWatcher";

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Entries in document order; the root's children only.
void collectLabels(const QDBusArgument& node, QStringList& labels, bool root) {
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    if (!root) {
        if (properties.value("type").toString() == "separator")
            labels << "---";
        else
            labels << properties.value("label").toString();
    }
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        collectLabels(child.variant().value<QDBusArgument>(), labels, false);
    }
    node.endArray();
    node.endStructure();
}

// A call may take what is left of `deadline` (at least a millisecond; Qt reads 0 as its default):
// the program answers late on a busy machine.
int callTimeout(const quillon::test::HangDeadline& deadline) {
    return std::max(1, static_cast<int>(deadline.left().count()));
}

QStringList readMenu(const QString& service, const QString& itemPath, const quillon::test::HangDeadline& deadline) {
    auto bus = QDBusConnection::sessionBus();
    auto get = QDBusMessage::createMethodCall(service, itemPath, "org.freedesktop.DBus.Properties", "Get");
    get << QString("org.kde.StatusNotifierItem") << QString("Menu");
    const QDBusMessage menuReply = bus.call(get, QDBus::Block, callTimeout(deadline));
    if (menuReply.type() != QDBusMessage::ReplyMessage || menuReply.arguments().isEmpty()) return {};
    const auto menuPath = menuReply.arguments().at(0).value<QDBusVariant>().variant().value<QDBusObjectPath>();
    if (menuPath.path().isEmpty()) return {};
    auto layout = QDBusMessage::createMethodCall(service, menuPath.path(), "com.canonical.dbusmenu", "GetLayout");
    layout << 0 << -1 << QStringList();
    const QDBusMessage layoutReply = bus.call(layout, QDBus::Block, callTimeout(deadline));
    if (layoutReply.type() != QDBusMessage::ReplyMessage || layoutReply.arguments().size() < 2) return {};
    QStringList labels;
    collectLabels(layoutReply.arguments().at(1).value<QDBusArgument>(), labels, true);
    return labels;
}

void reportItem(const QString& service, const QString& itemPath) {
    say("item " + service);
    // The item may register before its menu is exported: ask until it is there, or until the
    // program counts as hung.
    const quillon::test::HangDeadline deadline;
    QStringList labels = readMenu(service, itemPath, deadline);
    while (labels.isEmpty() && deadline.left().count() > 0) {
        QThread::msleep(100);
        labels = readMenu(service, itemPath, deadline);
    }
    for (const auto& label : labels) say("menu " + label);
    say("menu-end");
}

class Watcher final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override {
        return "<interface name=\"org.kde.StatusNotifierWatcher\">"
               "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" "
               "direction=\"in\"/></method>"
               "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" "
               "direction=\"in\"/></method>"
               "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
               "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
               "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
               "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
               "<signal name=\"StatusNotifierItemUnregistered\"><arg type=\"s\"/></signal>"
               "<signal name=\"StatusNotifierHostRegistered\"/>"
               "</interface>";
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (member == "RegisterStatusNotifierItem") {
            QString service = message.arguments().value(0).toString();
            QString path = "/StatusNotifierItem";
            if (service.startsWith('/')) {
                path = service;
                service = message.service();
            }
            items_ << service;
            connection.send(message.createReply());
            // Read on a thread of its own: the item may call this watcher while we wait for it.
            std::thread([service, path] { reportItem(service, path); }).detach();
            return true;
        }
        if (member == "RegisterStatusNotifierHost") {
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() == "org.freedesktop.DBus.Properties" && member == "Get") {
            connection.send(message.createReply(
                QVariant::fromValue(QDBusVariant(property(message.arguments().value(1).toString())))));
            return true;
        }
        if (message.interface() == "org.freedesktop.DBus.Properties" && member == "GetAll") {
            QVariantMap all;
            for (const char* name :
                 {"RegisteredStatusNotifierItems", "IsStatusNotifierHostRegistered", "ProtocolVersion"})
                all.insert(name, property(name));
            connection.send(message.createReply(QVariant::fromValue(all)));
            return true;
        }
        return false;
    }

private:
    QVariant property(const QString& name) const {
        if (name == "IsStatusNotifierHostRegistered") return true;
        if (name == "ProtocolVersion") return 0;
        if (name == "RegisteredStatusNotifierItems") return items_;
        return {};
    }

    QStringList items_;
};

// Watches for items until the loop ends; the program's status.
int serve(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto bus = QDBusConnection::sessionBus();
    Watcher watcher;
    if (!bus.registerVirtualObject(kWatcherPath, &watcher) || !bus.registerService(kWatcherService)) {
        say("failed " + bus.lastError().message());
        return 1;
    }
    say("ready");
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    return quillon::runMain(argc, argv, serve);
}
